#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira {

// Small named text values of the current user, one protected file per value under
// <local app data>/Quenvira/Quenvira.SDK/secure/<store>/<SHA-256 of key>.bin. Holds only its names:
// every operation goes to the file system afresh, so stores of one name share their values.
class SecureLocalStore {
 public:
  // The name is trimmed; missing or blank means "default". Touches no file.
  explicit SecureLocalStore(std::optional<std::string> storeName = std::nullopt);

  // Never throws. found is true when the stored text has a character that is not white space; a
  // stored blank text comes back in value with found false; any failure gives false and none.
  bool TryGetString(std::optional<std::string_view> key,
                    std::optional<std::string>& value) const noexcept;
  // Protects and writes the value, replacing any earlier one. Throws ArgumentError for a missing or
  // blank key, a missing value or an unusable store name; storage and protection failures
  // propagate.
  void SetString(std::optional<std::string_view> key, std::optional<std::string_view> value) const;
  // Deletes the key's file when there is one. Never throws.
  void Remove(std::optional<std::string_view> key) const noexcept;
  // The file of a key. Throws ArgumentError for a missing key or an unusable store name.
  std::filesystem::path GetPath(std::optional<std::string_view> key) const;

  // SHA-256 of the key's bytes as 64 lower-case hexadecimal digits.
  static std::string HashKey(std::string_view key);

  const std::string& StoreName() const { return storeName_; }

 private:
  std::string storeName_;
  std::string applicationName_ = "Quenvira.SDK";
  bool storeNameUsable_;
};

}  // namespace quenvira
