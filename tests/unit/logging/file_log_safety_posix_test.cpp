// The log files sit where other local users may reach: the logger must not be turned into a
// writer of someone else's files, nor leave its lines readable or torn.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "client/sdk_folders.h"
#include "logging/combined_license_logger.h"
#include "temp_dir.h"

namespace quenvira {
namespace {

namespace fs = std::filesystem;

unsigned Mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

uid_t Nobody() {
  const passwd* entry = ::getpwnam("nobody");
  return entry ? entry->pw_uid : 65534;
}

class FileLogSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::SetBaseFolderForTesting(base.Path());
    setenv("XDG_DATA_HOME", (base / "user").c_str(), 1);
    setenv("TMPDIR", temp.Path().c_str(), 1);
  }
  void TearDown() override { detail::SetBaseFolderForTesting(std::nullopt); }
  // Nothing is uploaded: the upload threshold is above every level.
  CombinedLicenseLogger Make() {
    return CombinedLicenseLogger(LicenseLogLevel::Debug, static_cast<LicenseLogLevel>(99));
  }
  void Log(CombinedLicenseLogger& logger, const std::string& text) {
    logger.Log(LicenseLogLevel::Warning, std::optional<std::string_view>(text), nullptr);
  }
  test::TempDir base, temp;
};

TEST_F(FileLogSafety, FoldersAndFilesArePrivateToTheUser) {
  auto logger = Make();
  fs::remove_all(logger.LogFilePath().parent_path());
  Log(logger, "private");
  EXPECT_EQ(Mode(logger.LogFilePath().parent_path()), 0700u);
  EXPECT_EQ(Mode(logger.LogFilePath()), 0600u);
  EXPECT_NE(test::ReadFile(logger.LogFilePath()).find("private"), std::string::npos);
}

// Whatever someone put at the day's file name, the logger writes nothing through it.
TEST_F(FileLogSafety, OnlyARegularFileOfTheUserIsAppendedTo) {
  auto logger = Make();
  const fs::path file = logger.LogFilePath();
  const fs::path victim = base / "victim.txt";
  struct Case {
    const char* name;
    void (*plant)(const fs::path& file, const fs::path& victim);
  };
  const Case cases[] = {
      {"symbolic link", [](const fs::path& f, const fs::path& v) { fs::create_symlink(v, f); }},
      {"another user's file",
       [](const fs::path& f, const fs::path&) {
         test::WriteFile(f, "theirs");
         ASSERT_EQ(::chown(f.c_str(), Nobody(), Nobody()), 0);
       }},
      {"FIFO (no reader: an open would wait)",
       [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(victim, "keep");
    fs::remove_all(file);
    c.plant(file, victim);
    Log(logger, "must not arrive");
    EXPECT_EQ(test::ReadFile(victim), "keep");
    if (fs::is_regular_file(fs::symlink_status(file))) {
      EXPECT_EQ(test::ReadFile(file), "theirs");
    }
  }
}

// A full disk, seen through a file size limit: the line that does not fit leaves no part of
// itself, and the next line starts clean. In a child, so the limit binds nothing else.
TEST_F(FileLogSafety, ALineIsAppendedWholeOrNotAtAll) {
  auto logger = Make();
  Log(logger, "first");
  const auto before = fs::file_size(logger.LogFilePath());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write comes back short instead of ending the process
    rlimit limit{static_cast<rlim_t>(before + 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    Log(logger, "second, far longer than the twenty bytes that are left");
    limit.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(fs::file_size(logger.LogFilePath()), before);
  Log(logger, "third");
  const std::string text = test::ReadFile(logger.LogFilePath());
  EXPECT_EQ(text.find("second"), std::string::npos) << text;
  const auto third = text.find("third");
  ASSERT_NE(third, std::string::npos);
  EXPECT_EQ(text.rfind("\r\n[", third), text.find("\r\n[")) << text;  // starts a line of its own
}

}  // namespace
}  // namespace quenvira
