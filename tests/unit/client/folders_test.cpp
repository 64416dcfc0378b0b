#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>

#include "client/sdk_folders.h"
#include "logging/combined_license_logger.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quenvira {
namespace {

namespace fs = std::filesystem;

// Root may write anywhere, so an unusable folder is one below a regular file.
fs::path Unusable(const test::TempDir& dir) {
  test::WriteFile(dir / "plain-file", "x");
  return dir / "plain-file" / "app";
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetUserDataFolder(userRoot.Path());
    test::SetTempFolder(tempRoot.Path());
  }
  void TearDown() override {
    detail::SetBaseFolderForTesting(std::nullopt);
    test::RestoreSystemFolders();
  }
  test::TempDir base, userRoot, tempRoot;
};

TEST_F(Folders, WritableBaseFolderHoldsTheLogsAndNoProbeFileRemains) {
  detail::SetBaseFolderForTesting(base.Path());
  EXPECT_TRUE(SdkFolders::AppFolderWritable());
  EXPECT_EQ(SdkFolders::LogsFolder(), base.Path() / "Logs");
  EXPECT_TRUE(fs::is_directory(base.Path() / "Logs"));
  for (const auto& entry : fs::directory_iterator(base.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".quenvira-write-check-"), std::string::npos);
}

TEST_F(Folders, UnwritableBaseFolderFallsBackToTheUserFolder) {
  detail::SetBaseFolderForTesting(Unusable(base));
  EXPECT_FALSE(SdkFolders::AppFolderWritable());
  const fs::path expected = userRoot.Path() / "Quenvira" / "QuenviraApp" / "Logs";
  EXPECT_EQ(SdkFolders::UserFolder(), userRoot.Path() / "Quenvira" / "QuenviraApp");
  EXPECT_EQ(SdkFolders::LogsFolder(), expected);
  EXPECT_TRUE(fs::is_directory(expected));
}

// The fallback sits in the shared temporary folder, below a folder of the user's own.
TEST_F(Folders, NeitherFolderUsableGivesTheTemporaryFallbackUncreated) {
  detail::SetBaseFolderForTesting(Unusable(base));
  test::SetUserDataFolder(Unusable(userRoot));
#if defined(_WIN32)
  // The temporary folder is the user's own already.
  const fs::path expected = tempRoot.Path() / "Quenvira" / "Logs";
  EXPECT_EQ(SdkFolders::LogsFolder(), expected);
  EXPECT_FALSE(fs::exists(expected));
}
#else
  const fs::path mine = tempRoot.Path() / ("quenvira-" + std::to_string(geteuid()));
  const fs::path expected = mine / "Quenvira" / "Logs";
  EXPECT_EQ(SdkFolders::LogsFolder(), expected);
  EXPECT_FALSE(fs::exists(expected));
  struct stat st {};
  ASSERT_EQ(lstat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Another user who made that folder first gets nothing written there: the file log is off.
TEST_F(Folders, AForeignFallbackFolderIsRefused) {
  detail::SetBaseFolderForTesting(Unusable(base));
  test::SetUserDataFolder(Unusable(userRoot));
  const fs::path theirs = tempRoot.Path() / ("quenvira-" + std::to_string(geteuid()));
  fs::create_directories(theirs / "Quenvira" / "Logs");
  fs::permissions(theirs, fs::perms::all);
  for (const auto& p : {theirs, theirs / "Quenvira", theirs / "Quenvira" / "Logs"})
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  EXPECT_EQ(SdkFolders::LogsFolder(), fs::path());

  CombinedLicenseLogger logger(LicenseLogLevel::Debug, static_cast<LicenseLogLevel>(99));
  EXPECT_EQ(logger.LogFilePath(), fs::path());
  logger.Log(LicenseLogLevel::Error, std::optional<std::string_view>("not there"), nullptr);
  EXPECT_TRUE(fs::is_empty(theirs / "Quenvira" / "Logs"));

  // A link in its place is refused the same way.
  fs::remove_all(theirs);
  fs::create_symlink(userRoot.Path(), theirs);
  EXPECT_EQ(SdkFolders::LogsFolder(), fs::path());
}
#endif

TEST_F(Folders, WritabilityIsComputedOnce) {
  detail::SetBaseFolderForTesting(base.Path());
  EXPECT_TRUE(SdkFolders::AppFolderWritable());
  detail::SetBaseFolderForTesting(Unusable(base));
  EXPECT_TRUE(SdkFolders::AppFolderWritable());
  EXPECT_EQ(SdkFolders::WritableFolder(), SdkFolders::BaseFolder());
}

TEST_F(Folders, NoApplicationDataFolderGivesTheRelativePath) {
  test::SetNoUserDataFolder();
  EXPECT_EQ(SdkFolders::UserFolder(), fs::path("Quenvira") / "QuenviraApp");
}

TEST_F(Folders, FolderNamesWithNonAsciiLettersWork) {
  const fs::path name(u8"Gr\u00f6\u00dfe \u65e5\u672c");
  const auto appFolder = base.Path() / name;
  fs::create_directory(appFolder);
  detail::SetBaseFolderForTesting(appFolder);
  EXPECT_TRUE(SdkFolders::AppFolderWritable());
  EXPECT_EQ(SdkFolders::LogsFolder(), appFolder / "Logs");
  EXPECT_TRUE(fs::is_directory(appFolder / "Logs"));

  detail::SetBaseFolderForTesting(Unusable(base));
  test::SetUserDataFolder(userRoot.Path() / name);
  const auto expected = userRoot.Path() / name / "Quenvira" / "QuenviraApp" / "Logs";
  EXPECT_EQ(SdkFolders::LogsFolder(), expected);
  EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(Folders, BaseFolderIsTheExecutablesFolderWithASeparator) {
  const auto folder = SdkFolders::BaseFolder().native();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), fs::path::preferred_separator);
#if defined(_WIN32)
  EXPECT_TRUE(fs::exists(fs::path(folder) / "unit_client.exe"));
#else
  EXPECT_TRUE(fs::exists(fs::path(folder) / "unit_client"));
#endif
}

}  // namespace
}  // namespace quenvira
