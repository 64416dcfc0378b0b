#include <gtest/gtest.h>

#include <cstdlib>

#include "client/sdk_folders.h"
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

TEST_F(Folders, NeitherFolderUsableGivesTheTemporaryFallbackUncreated) {
  detail::SetBaseFolderForTesting(Unusable(base));
  setenv("XDG_DATA_HOME", Unusable(userRoot).c_str(), 1);
  const fs::path expected = tempRoot.Path() / "Quenvira" / "Logs";
  EXPECT_EQ(SdkFolders::LogsFolder(), expected);
  EXPECT_FALSE(fs::exists(expected));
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
