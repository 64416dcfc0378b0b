// The store's files are the system's own protection blobs: any program of this user that calls
// CryptProtectData/CryptUnprotectData with the same parameters reads and writes them.
#include <windows.h>
// after windows.h, which defines its types
#include <dpapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data_protection.h"
#include "storage/local_data_protector.h"
#include "storage/secure_local_store.h"
#include "storage_fixture.h"

namespace quenvira {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes SystemProtect(const std::string& text) {
  DATA_BLOB in{static_cast<DWORD>(text.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
  DATA_BLOB out{};
  EXPECT_TRUE(
      CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  Bytes blob(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return blob;
}

std::optional<std::string> SystemUnprotect(const std::string& blob) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB out{};
  LPWSTR description = nullptr;
  if (!CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
    return std::nullopt;
  std::string text(reinterpret_cast<char*>(out.pbData), out.cbData);
  const bool described = description != nullptr && *description != L'\0';
  LocalFree(out.pbData);
  LocalFree(description);
  EXPECT_FALSE(described) << "the library's blobs carry no description";
  return text;
}

class DataProtectionWin32Test : public test::StorageTest {};

TEST_F(DataProtectionWin32Test, StoreFilesAreTheSystemsBlobsBothWays) {
  const std::string value =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE6\x97\xA5 secret";
  SecureLocalStore store;
  store.SetString("written by us", value);
  EXPECT_EQ(SystemUnprotect(test::ReadFile(store.GetPath("written by us"))), value);

  const auto blob = SystemProtect(value);
  fs::create_directories(store.GetPath("written by another program").parent_path());
  test::WriteFile(store.GetPath("written by another program"),
                  std::string(blob.begin(), blob.end()));
  std::optional<std::string> read;
  EXPECT_TRUE(store.TryGetString("written by another program", read));
  EXPECT_EQ(read, value);
}

TEST_F(DataProtectionWin32Test, EntropyMustMatchAndDamageIsRefused) {
  const Bytes data = {'a', 0, 'b'};
  const Bytes salt = {9, 8, 7};
  const auto salted = LocalDataProtector::Protect(data, salt);
  EXPECT_EQ(LocalDataProtector::Unprotect(salted, salt), data);
  // Without the entropy, the system itself refuses the blob.
  EXPECT_FALSE(SystemUnprotect(std::string(salted.begin(), salted.end())).has_value());
  // The header, the encrypted data and the signature at the end (Wine checks fewer header
  // fields than Windows does, so no byte of the middle is picked).
  for (const std::size_t at : {std::size_t{0}, salted.size() - 40, salted.size() - 1}) {
    SCOPED_TRACE(at);
    auto damaged = salted;
    damaged[at] ^= 0x40;
    EXPECT_THROW(LocalDataProtector::Unprotect(damaged, salt), platform::DataProtectionError);
  }
}

}  // namespace
}  // namespace quenvira
