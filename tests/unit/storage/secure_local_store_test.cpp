#include "storage/secure_local_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "storage_fixture.h"
#include "temp_dir.h"

namespace quenvira {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

class SecureLocalStoreTest : public test::StorageTest {
 protected:
  std::size_t CountFiles(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder))
      ++count;
    return count;
  }
};

TEST_F(SecureLocalStoreTest, RoundTripsNonAsciiTextAcrossStoreObjects) {
  const std::string key = "ключ-🔑";
  const std::string text = "Grüße, 世界 🌍";
  SecureLocalStore("prefs").SetString(key, text);

  std::optional<std::string> value;
  EXPECT_TRUE(SecureLocalStore("  prefs\t").TryGetString(key, value));
  EXPECT_EQ(value, text);
  EXPECT_FALSE(SecureLocalStore("default").TryGetString(key, value));
}

TEST_F(SecureLocalStoreTest, StoreNameIsTrimmedAndDefaults) {
  struct Row {
    std::optional<std::string> given;
    std::string name;
  };
  const Row rows[] = {{" prefs ", "prefs"},
                      {std::nullopt, "default"},
                      {"", "default"},
                      {" \t ", "default"},
                      {"My Store", "My Store"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SecureLocalStore store(row.given);
    EXPECT_EQ(store.StoreName(), row.name);
    EXPECT_EQ(store.GetPath("k").parent_path(),
              Root() / "Quenvira" / "Quenvira.SDK" / "secure" / row.name);
  }
}

TEST_F(SecureLocalStoreTest, FileIsNamedByKeyDigestAndHoldsNothingReadable) {
  SecureLocalStore store;
  const auto expected = Root() / "Quenvira" / "Quenvira.SDK" / "secure" / "default" /
                        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.bin";
  EXPECT_EQ(store.GetPath("abc"), expected);
  EXPECT_EQ(SecureLocalStore::HashKey(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  store.SetString("abc", "the secret value");
  const auto content = ReadFile(expected);
  EXPECT_FALSE(content.empty());
  EXPECT_EQ(content.find("the secret value"), std::string::npos);
  EXPECT_EQ(content.find("abc"), std::string::npos);
#if !defined(_WIN32)
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif

  // Overwriting leaves exactly the one file: no temporary file stays behind.
  store.SetString("abc", "another value");
  EXPECT_EQ(CountFiles(expected.parent_path()), 1u);
  std::optional<std::string> value;
  EXPECT_TRUE(store.TryGetString("abc", value));
  EXPECT_EQ(value, "another value");
}

TEST_F(SecureLocalStoreTest, KeysDifferingInCaseAreSeparateEntries) {
  SecureLocalStore store;
  store.SetString("Token", "upper");
  store.SetString("token", "lower");
  std::optional<std::string> value;
  ASSERT_TRUE(store.TryGetString("Token", value));
  EXPECT_EQ(value, "upper");
  ASSERT_TRUE(store.TryGetString("token", value));
  EXPECT_EQ(value, "lower");
}

TEST_F(SecureLocalStoreTest, BlankValuesAreStoredButNotFound) {
  SecureLocalStore store;
  for (const std::string text : {"", "   ", "\t\n"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    store.SetString("k", text);
    std::optional<std::string> value;
    EXPECT_FALSE(store.TryGetString("k", value));
    EXPECT_EQ(value, text);
  }
}

TEST_F(SecureLocalStoreTest, ReadingWhatWasNeverWrittenCreatesNothing) {
  SecureLocalStore store("never");
  std::optional<std::string> value = "stale";
  EXPECT_FALSE(store.TryGetString("missing", value));
  EXPECT_EQ(value, std::nullopt);
  value = "stale";
  EXPECT_FALSE(store.TryGetString(std::nullopt, value));
  EXPECT_EQ(value, std::nullopt);
  EXPECT_FALSE(fs::exists(Root()));
}

TEST_F(SecureLocalStoreTest, DamagedOrForeignFilesAreNotFound) {
  SecureLocalStore store;
  store.SetString("k", "value");
  const auto path = store.GetPath("k");
  const auto good = ReadFile(path);
  ASSERT_GE(good.size(), 29u);

  struct Row {
    const char* name;
    std::string content;
  };
  auto flip = [&](std::size_t at) {
    auto bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  const Row rows[] = {
      {"version byte changed", flip(0)},
      {"nonce byte changed", flip(5)},
      {"ciphertext byte changed", flip(14)},
      {"tag byte changed", flip(good.size() - 1)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"shorter than a header", good.substr(0, 20)},
      {"empty", ""},
      {"plain text", "value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(path, row.content);
    std::optional<std::string> value;
    EXPECT_FALSE(store.TryGetString("k", value));
    EXPECT_EQ(value, std::nullopt);
  }
  WriteFile(path, good);
  std::optional<std::string> value;
  EXPECT_TRUE(store.TryGetString("k", value));
}

// Another user's key file and another machine's id belong to this library's own POSIX protection;
// Windows binds a blob to its user and machine itself.
#if !defined(_WIN32)
TEST_F(SecureLocalStoreTest, FileOfAnotherUserOrMachineIsNotFound) {
  SecureLocalStore store;
  store.SetString("k", "value of user a");
  const auto good = ReadFile(store.GetPath("k"));

  // Another user: own key file, with a value of its own so that the key file exists.
  UseUser("user-b");
  store.SetString("other", "value of user b");
  WriteFile(store.GetPath("k"), good);
  std::optional<std::string> value;
  EXPECT_FALSE(store.TryGetString("k", value));
  EXPECT_EQ(value, std::nullopt);

  // The same user's files on another machine.
  UseUser("user-a");
  UseMachineId("fedcba9876543210fedcba9876543210");
  EXPECT_FALSE(store.TryGetString("k", value));
  UseMachineId("0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(store.TryGetString("k", value));
  EXPECT_EQ(value, "value of user a");
}

#endif

TEST_F(SecureLocalStoreTest, SetStringRejectsBadArguments) {
  struct Row {
    const char* name;
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
    std::string param;
    std::string message;
  };
  const std::string blank =
      "The value cannot be an empty string or composed entirely of whitespace.";
  const Row rows[] = {
      {"missing key", std::nullopt, "v", "key", "Value cannot be null."},
      {"empty key", "", "v", "key", blank},
      {"blank key", "   ", "v", "key", blank},
      {"missing value", "k", std::nullopt, "value", "Value cannot be null."},
  };
  SecureLocalStore store;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      store.SetString(row.key, row.value);
      ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.ParamName, row.param);
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(Root()));
}

TEST_F(SecureLocalStoreTest, StoreNamesThatLeaveTheirFolderAreRefused) {
  const std::string names[] = {"../x", "..",   ".",   "a/b",
                               "/abs", "a\\b", "c:x", std::string("a\0b", 3)};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    SecureLocalStore store(name);
    try {
      store.SetString("k", "v");
      ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.ParamName, "storeName");
    }
    EXPECT_THROW(store.GetPath("k"), ArgumentError);
    std::optional<std::string> value;
    EXPECT_FALSE(store.TryGetString("k", value));
    store.Remove("k");
  }
  EXPECT_FALSE(fs::exists(Root()));
}

TEST_F(SecureLocalStoreTest, RemoveTwiceIsNotAnError) {
  SecureLocalStore store;
  store.SetString("k", "v");
  store.Remove("k");
  EXPECT_FALSE(fs::exists(store.GetPath("k")));
  store.Remove("k");
  store.Remove(std::nullopt);
  std::optional<std::string> value;
  EXPECT_FALSE(store.TryGetString("k", value));
}

TEST_F(SecureLocalStoreTest, FailedWriteThrowsAndLeavesNoTemporaryFile) {
  SecureLocalStore store;
  store.SetString("other", "v");
  const auto path = store.GetPath("k");
  fs::create_directory(path);  // nothing can be renamed over a folder
  EXPECT_THROW(store.SetString("k", "v"), std::system_error);
  EXPECT_EQ(CountFiles(path.parent_path()), 2u);  // the other value and the folder
}

TEST_F(SecureLocalStoreTest, FailedFolderCreationReachesTheCaller) {
  fs::create_directories(Root() / "Quenvira" / "Quenvira.SDK");
  WriteFile(Root() / "Quenvira" / "Quenvira.SDK" / "secure", "a file in the way");
  EXPECT_THROW(SecureLocalStore().SetString("k", "v"), std::system_error);
}

}  // namespace
}  // namespace quenvira
