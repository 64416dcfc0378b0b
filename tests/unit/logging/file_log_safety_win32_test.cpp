// The daily file on Windows: who may hold it while the logger appends, and what it never writes
// through.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "client/sdk_folders.h"
#include "logging/combined_license_logger.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quenvira {
namespace {

namespace fs = std::filesystem;

class FileLogSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::SetBaseFolderForTesting(base.Path());
    test::SetUserDataFolder(base / "user");
  }
  void TearDown() override {
    detail::SetBaseFolderForTesting(std::nullopt);
    test::RestoreSystemFolders();
  }
  CombinedLicenseLogger Make() {
    return CombinedLicenseLogger(LicenseLogLevel::Debug, static_cast<LicenseLogLevel>(99));
  }
  static void Log(CombinedLicenseLogger& logger, const std::string& text) {
    logger.Log(LicenseLogLevel::Warning, std::optional<std::string_view>(text), nullptr);
  }
  test::TempDir base;
};

// Another opener of the file decides by what it lets others do: readers that share writing
// leave the logger alone; whoever writes, or reads without sharing writing, keeps it out.
TEST_F(FileLogSafety, OtherOpenersMayReadButNotWrite) {
  auto logger = Make();
  Log(logger, "first");
  struct Row {
    const char* name;
    DWORD access;
    DWORD share;
    bool written;
  };
  const Row rows[] = {
      {"reader sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"reader sharing only reading", GENERIC_READ, FILE_SHARE_READ, false},
      {"writer sharing reading and writing", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
       false},
      {"writer sharing reading", FILE_APPEND_DATA, FILE_SHARE_READ, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = "line " + std::to_string(++n);
    const HANDLE other = CreateFileW(logger.LogFilePath().c_str(), row.access, row.share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_NO_THROW(Log(logger, line));
    CloseHandle(other);
    EXPECT_EQ(test::ReadFile(logger.LogFilePath()).find(line) != std::string::npos, row.written);
  }
  // Once they are gone, the next message is written again, without a second byte-order mark.
  Log(logger, "last");
  const auto text = test::ReadFile(logger.LogFilePath());
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 1), std::string::npos);
  EXPECT_NE(text.find("Quenvira: last\r\n"), std::string::npos);
}

TEST_F(FileLogSafety, NothingButAPlainFileIsAppendedTo) {
  auto logger = Make();
  fs::create_directories(logger.LogFilePath());  // a folder where the file would be
  EXPECT_NO_THROW(Log(logger, "lost"));
  EXPECT_TRUE(fs::is_directory(logger.LogFilePath()));
  fs::remove(logger.LogFilePath());

  // A link to a file elsewhere: that file is never written.
  const auto target = base / "elsewhere.txt";
  test::WriteFile(target, "untouched");
  if (!CreateSymbolicLinkW(logger.LogFilePath().c_str(), target.c_str(), 0x2 /*unprivileged*/))
    GTEST_SKIP() << "this system makes no file links (error " << GetLastError() << ")";
  EXPECT_NO_THROW(Log(logger, "through a link"));
  EXPECT_EQ(test::ReadFile(target), "untouched");
}

}  // namespace
}  // namespace quenvira
