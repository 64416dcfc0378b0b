#include "storage/secure_local_store.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/utf8.h"
#include "platform/digest.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "storage/local_data_protector.h"
#include "storage/sdk_guard.h"

namespace quenvira {
namespace {

// The store name becomes one folder name: anything that would lead elsewhere is refused.
// ':' is refused too, as it names drives and alternate streams on Windows.
bool IsUsableFolderName(std::string_view name) {
  if (name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!exists) return {};
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read the file");
  return bytes;
}

}  // namespace

SecureLocalStore::SecureLocalStore(std::optional<std::string> storeName) {
  storeName_ = storeName ? Trim(*storeName) : std::string();
  if (IsNullOrWhiteSpace(storeName_)) storeName_ = "default";
  storeNameUsable_ = IsUsableFolderName(storeName_);
}

std::string SecureLocalStore::HashKey(std::string_view key) {
  return platform::Sha256Hex(key);
}

std::filesystem::path SecureLocalStore::GetPath(std::optional<std::string_view> key) const {
  if (!key) throw ArgumentError::Missing("key");
  if (!storeNameUsable_) {
    throw ArgumentError("storeName",
                        "The store name must be a single folder name without path separators.");
  }
  // Without a local application-data folder the path is relative, as for the library's other
  // folders.
  const auto root = platform::LocalAppDataFolder().value_or(std::filesystem::path());
  return root / "Quenvira" / applicationName_ / "secure" / PathFromUtf8(storeName_) /
         (HashKey(*key) + ".bin");
}

bool SecureLocalStore::TryGetString(std::optional<std::string_view> key,
                                    std::optional<std::string>& value) const noexcept {
  value.reset();
  try {
    bool exists = false;
    auto blob = ReadWholeFile(GetPath(key), exists);
    if (!exists) return false;
    const auto bytes = LocalDataProtector::Unprotect(blob);
    auto text = DecodeUtf8Lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const bool found = !IsNullOrWhiteSpace(text);
    value = std::move(text);
    return found;
  } catch (...) {
    value.reset();
    return false;
  }
}

void SecureLocalStore::SetString(std::optional<std::string_view> key,
                                 std::optional<std::string_view> value) const {
  SdkGuard::ThrowIfNullOrWhiteSpace(key, "key");
  if (!value) throw ArgumentError::Missing("value");
  const auto path = GetPath(key);
  platform::CreatePrivateFolders(path.parent_path());
  const auto blob =
      LocalDataProtector::Protect(std::vector<std::uint8_t>(value->begin(), value->end()));
  // A reader sees the old value or the new one, never a partly written file.
  platform::ReplaceFileAtomically(path, blob);
}

void SecureLocalStore::Remove(std::optional<std::string_view> key) const noexcept {
  try {
    std::error_code ec;
    std::filesystem::remove(GetPath(key), ec);
  } catch (...) {
  }
}

}  // namespace quenvira
