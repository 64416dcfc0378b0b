#include "platform/paths.h"

#include <windows.h>
// after windows.h, which defines their types
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <mutex>
#include <string>

namespace quenvira::platform {
namespace {

struct FolderOverrides {
  std::mutex lock;
  bool localAppDataSet = false;
  std::optional<std::filesystem::path> localAppData;
  std::optional<std::filesystem::path> temp;
};

FolderOverrides& Overrides() {
  static FolderOverrides* overrides = new FolderOverrides();  // lives until the process ends
  return *overrides;
}

}  // namespace

namespace detail {

void OverrideLocalAppDataFolderForTesting(std::optional<std::filesystem::path> folder) {
  std::lock_guard guard(Overrides().lock);
  Overrides().localAppDataSet = true;
  Overrides().localAppData = std::move(folder);
}

void OverrideTempFolderForTesting(std::filesystem::path folder) {
  std::lock_guard guard(Overrides().lock);
  Overrides().temp = std::move(folder);
}

void ClearFolderOverridesForTesting() {
  std::lock_guard guard(Overrides().lock);
  Overrides().localAppDataSet = false;
  Overrides().localAppData.reset();
  Overrides().temp.reset();
}

}  // namespace detail

std::optional<std::filesystem::path> ExecutableFolder() {
  // Long paths: grow the buffer until the name fits.
  std::wstring name(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> LocalAppDataFolder() {
  {
    std::lock_guard guard(Overrides().lock);
    if (Overrides().localAppDataSet) return Overrides().localAppData;
  }
  PWSTR folder = nullptr;
  // KF_FLAG_DONT_VERIFY: reading the folder's name creates nothing.
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0') path.emplace(folder);
  CoTaskMemFree(folder);
  return path;
}

std::filesystem::path TempFolder() {
  {
    std::lock_guard guard(Overrides().lock);
    if (Overrides().temp) return *Overrides().temp;
  }
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD length = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  if (length == 0 || length >= std::size(buffer))
    return std::filesystem::path(L"C:\\Windows\\Temp");
  // Without the trailing separator, as on other systems (a drive root keeps its own).
  if (length > 3 && buffer[length - 1] == L'\\') --length;
  return std::filesystem::path(std::wstring(buffer, length));
}

// The temporary folder of Windows belongs to the user already.
std::optional<std::filesystem::path> UserTempFolder() {
  return TempFolder();
}

std::string MachineName() {
  // Wider than MAX_COMPUTERNAME_LENGTH: some systems report their longer host name here.
  wchar_t name[256] = {};
  DWORD length = static_cast<DWORD>(std::size(name));
  if (!GetComputerNameW(name, &length)) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length), text.data(), size, nullptr,
                        nullptr);
  return text;
}

}  // namespace quenvira::platform
