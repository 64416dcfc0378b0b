#include "storage/local_data_protector.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "platform/data_protection.h"
#include "storage_fixture.h"
#include "temp_dir.h"

namespace quenvira {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using platform::DataProtectionError;

class LocalDataProtectorTest : public test::StorageTest {
 protected:
  fs::path KeyFile() const { return Root() / "Quenvira" / "Quenvira.SDK" / "protection.key"; }
};

TEST_F(LocalDataProtectorTest, RoundTripsWithAndWithoutEntropy) {
  const Bytes data = {'s', 'e', 'c', 'r', 'e', 't', 0x00, 0xFF};
  const Bytes entropy = {1, 2, 3};
  for (const auto& withEntropy : {std::optional<Bytes>(), std::optional<Bytes>(entropy)}) {
    SCOPED_TRACE(withEntropy ? "entropy" : "no entropy");
    const auto blob = LocalDataProtector::Protect(data, withEntropy);
#if !defined(_WIN32)
    EXPECT_EQ(blob.size(), 1 + 12 + data.size() + 16);
#endif
    EXPECT_EQ(LocalDataProtector::Unprotect(blob, withEntropy), data);
    // A fresh nonce per call: the same data never gives the same blob.
    EXPECT_NE(LocalDataProtector::Protect(data, withEntropy), blob);
  }
  EXPECT_EQ(LocalDataProtector::Unprotect(LocalDataProtector::Protect(Bytes{})), Bytes{});
}

TEST_F(LocalDataProtectorTest, UnprotectNeedsTheSameEntropy) {
  const Bytes data = {42};
  const auto plain = LocalDataProtector::Protect(data);
  const auto salted = LocalDataProtector::Protect(data, Bytes{7});
  EXPECT_THROW(LocalDataProtector::Unprotect(plain, Bytes{7}), DataProtectionError);
  EXPECT_THROW(LocalDataProtector::Unprotect(salted), DataProtectionError);
  EXPECT_THROW(LocalDataProtector::Unprotect(salted, Bytes{8}), DataProtectionError);
}

TEST_F(LocalDataProtectorTest, MissingDataNamesTheArgument) {
  for (auto call : {&LocalDataProtector::Protect, &LocalDataProtector::Unprotect}) {
    try {
      call(std::nullopt, std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.ParamName, "data");
    }
  }
}

// The key file and its machine binding are this library's own protection on POSIX systems; on
// Windows the system protects (data_protection_win32_test.cpp).
#if !defined(_WIN32)
TEST_F(LocalDataProtectorTest, UnprotectWithoutKeyFileFailsAndCreatesNothing) {
  Bytes blob(40, 0);
  blob[0] = 1;
  EXPECT_THROW(LocalDataProtector::Unprotect(blob), DataProtectionError);
  EXPECT_FALSE(fs::exists(Root()));
}

TEST_F(LocalDataProtectorTest, KeyFileIsCreatedPrivateOnFirstUse) {
  LocalDataProtector::Protect(Bytes{1});
  struct stat file {
  }, folder{};
  ASSERT_EQ(::lstat(KeyFile().c_str(), &file), 0);
  ASSERT_EQ(::stat(KeyFile().parent_path().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(file.st_size, 32);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // Only the key file: the temporary file it was published from is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(KeyFile().parent_path()), {}), 1);
}

TEST_F(LocalDataProtectorTest, KeyFileThatIsNotPrivateIsRefused) {
  const auto blob = LocalDataProtector::Protect(Bytes{1});
  const auto key = test::ReadFile(KeyFile());
  struct Row {
    const char* name;
    // Spoils the private key file that each row starts from.
    void (*spoil)(const fs::path& keyFile, const std::string& key);
  };
  const Row rows[] = {
      {"readable by others",
       [](const fs::path& f, const std::string&) {
         fs::permissions(f, fs::perms::others_read, fs::perm_options::add);
       }},
      {"writable by group",
       [](const fs::path& f, const std::string&) {
         fs::permissions(f, fs::perms::group_write, fs::perm_options::add);
       }},
      {"symbolic link",
       [](const fs::path& f, const std::string& k) {
         const auto target = f.parent_path() / "elsewhere.key";
         fs::remove(f);
         test::WriteFile(target, k);
         fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                         fs::perm_options::replace);
         fs::create_symlink(target, f);
       }},
      {"folder",
       [](const fs::path& f, const std::string&) {
         fs::remove(f);
         fs::create_directory(f);
       }},
      {"wrong size", [](const fs::path& f, const std::string& k) { test::WriteFile(f, k + "x"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(KeyFile());
    test::WriteFile(KeyFile(), key);
    fs::permissions(KeyFile(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    ASSERT_EQ(LocalDataProtector::Unprotect(blob), Bytes{1});
    row.spoil(KeyFile(), key);
    EXPECT_THROW(LocalDataProtector::Protect(Bytes{1}), DataProtectionError);
    EXPECT_THROW(LocalDataProtector::Unprotect(blob), DataProtectionError);
    fs::remove_all(KeyFile());
  }
}

#endif

TEST_F(LocalDataProtectorTest, ConcurrentFirstUseSettlesOnOneKey) {
  std::vector<Bytes> blobs(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    threads.emplace_back([&blobs, i] { blobs[i] = LocalDataProtector::Protect(Bytes{7}); });
  }
  for (auto& thread : threads)
    thread.join();
  for (const auto& blob : blobs)
    EXPECT_EQ(LocalDataProtector::Unprotect(blob), Bytes{7});
}

#if !defined(_WIN32)
TEST_F(LocalDataProtectorTest, WorksWithoutMachineIdButBindsToIt) {
  const auto bound = LocalDataProtector::Protect(Bytes{1});
  platform::detail::SetMachineIdSourcesForTesting({Temp() / "no-such-file"});
  const auto unbound = LocalDataProtector::Protect(Bytes{2});
  EXPECT_EQ(LocalDataProtector::Unprotect(unbound), Bytes{2});
  EXPECT_THROW(LocalDataProtector::Unprotect(bound), DataProtectionError);
}

#endif

}  // namespace
}  // namespace quenvira
