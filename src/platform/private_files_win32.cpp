#include "platform/private_files.h"

#include <windows.h>

#include <array>
#include <random>
#include <string>
#include <system_error>

#include "platform/crypto.h"

// Folders below the user's profile inherit an access list that admits only that user (and the
// system), so plain creation is private here.

namespace quenvira::platform {
namespace {

[[noreturn]] void ThrowError(DWORD error, const std::string& what) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

std::wstring RandomSuffix() {
  std::array<std::uint8_t, 8> bytes{};
  if (!FillRandom(bytes)) {
    std::random_device device;
    for (auto& b : bytes)
      b = static_cast<std::uint8_t>(device());
  }
  static const wchar_t* digits = L"0123456789abcdef";
  std::wstring suffix;
  for (const auto b : bytes) {
    suffix.push_back(digits[b >> 4]);
    suffix.push_back(digits[b & 0xF]);
  }
  return suffix;
}

// Writes a fresh file beside `path`, flushed to disk, and returns its name; nothing is left on
// failure.
std::filesystem::path WriteTemporarySibling(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  if (bytes.size() > MAXDWORD) ThrowError(ERROR_INVALID_PARAMETER, "the file is too large");
  const auto folder = path.parent_path();
  for (int attempt = 0;; ++attempt) {
    auto temp = folder / (L"." + path.filename().wstring() + L"." + RandomSuffix() + L".tmp");
    const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS && attempt < 8) continue;
      ThrowError(error, "cannot create a temporary file");
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    const bool closed = CloseHandle(file);
    if (!ok || !closed) {
      DeleteFileW(temp.c_str());
      ThrowError(ok ? GetLastError() : (error ? error : ERROR_WRITE_FAULT),
                 "cannot write the file");
    }
    return temp;
  }
}

}  // namespace

void CreatePrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    // A drive or share root needs no creating.
    if (current == current.root_path()) continue;
    if (CreateDirectoryW(current.c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
      // An existing folder answers either way (a root the user may not create in, too).
      const DWORD attributes = GetFileAttributesW(current.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        continue;
    }
    const auto shown = current.u8string();
    ThrowError(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error,
               "cannot create the folder " + std::string(shown.begin(), shown.end()));
  }
}

void ReplaceFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const auto temp = WriteTemporarySibling(path, bytes);
  if (!MoveFileExW(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    ThrowError(error, "cannot replace the file");
  }
}

bool PublishFileIfAbsent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const auto temp = WriteTemporarySibling(path, bytes);
  // Without MOVEFILE_REPLACE_EXISTING the move fails rather than replace a file that exists.
  if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  DeleteFileW(temp.c_str());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  ThrowError(error, "cannot create the file");
}

}  // namespace quenvira::platform
