#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "client/sdk_folders.h"
#include "logging/combined_license_logger.h"
#include "temp_dir.h"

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
    setenv("XDG_DATA_HOME", userRoot.Path().c_str(), 1);
    setenv("TMPDIR", tempRoot.Path().c_str(), 1);
  }
  void TearDown() override { detail::SetBaseFolderForTesting(std::nullopt); }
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
  setenv("XDG_DATA_HOME", Unusable(userRoot).c_str(), 1);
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
  setenv("XDG_DATA_HOME", Unusable(userRoot).c_str(), 1);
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

TEST_F(Folders, WritabilityIsComputedOnce) {
  detail::SetBaseFolderForTesting(base.Path());
  EXPECT_TRUE(SdkFolders::AppFolderWritable());
  detail::SetBaseFolderForTesting(Unusable(base));
  EXPECT_TRUE(SdkFolders::AppFolderWritable());
  EXPECT_EQ(SdkFolders::WritableFolder(), SdkFolders::BaseFolder());
}

TEST_F(Folders, NoApplicationDataFolderGivesTheRelativePath) {
  unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string saved = home ? home : "";
  unsetenv("HOME");
  EXPECT_EQ(SdkFolders::UserFolder(), fs::path("Quenvira") / "QuenviraApp");
  if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
}

TEST_F(Folders, BaseFolderIsTheExecutablesFolderWithASeparator) {
  auto folder = SdkFolders::BaseFolder().string();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(fs::path(folder) / "unit_client"));
}

}  // namespace
}  // namespace quenvira
