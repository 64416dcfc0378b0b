#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "client/sdk_folders.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "logging/combined_license_logger.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quenvira {
namespace {

namespace fs = std::filesystem;

class FileLog : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::SetBaseFolderForTesting(base.Path());
    test::SetUserDataFolder(base / "user");
  }
  void TearDown() override {
    detail::SetCollisionWaitForTesting(nullptr);
    detail::SetBaseFolderForTesting(std::nullopt);
    test::RestoreSystemFolders();
  }
  // The upload threshold is above every level, so nothing leaves the process here.
  CombinedLicenseLogger Make(LicenseLogLevel file = LicenseLogLevel::Debug) {
    return CombinedLicenseLogger(file, static_cast<LicenseLogLevel>(99));
  }
  std::string Contents(const CombinedLicenseLogger& logger) {
    return test::ReadFile(logger.LogFilePath());
  }
  test::TempDir base;
};

TEST_F(FileLog, FileIsNamedForTheDayInTheLogsFolder) {
  auto logger = Make();
  EXPECT_EQ(logger.LogFilePath(),
            base.Path() / "Logs" / ("quenvira-" + FormatFileDay(DateTime::UtcNow()) + ".log"));
  EXPECT_FALSE(fs::exists(logger.LogFilePath()));  // nothing is opened before the first message
}

TEST_F(FileLog, LinesCarryBomCrLfAndTheConsoleFormat) {
  auto logger = Make();
  logger.Log(LicenseLogLevel::Warning, "Settings file not found: {0}, using defaults", {"x.json"});
  InvalidOperationError failure("broken");
  logger.Log(LicenseLogLevel::Error, std::optional<std::string_view>("went wrong"), &failure);
  const std::string text = Contents(logger);
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  const std::regex lines(
      "\xEF\xBB\xBF"
      "\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\] \\[WARNING    \\] Quenvira: "
      "Settings file not found: x\\.json, using defaults\r\n"
      "\\[([^\\]]+)\\] \\[ERROR      \\] Quenvira: went wrong\r\n"
      "\\[([^\\]]+)\\] \\[ERROR      \\] Exception: quenvira::InvalidOperationError: broken\r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, lines)) << text;
  EXPECT_EQ(m[2], m[3]);  // both lines of one message share their time
}

TEST_F(FileLog, ThresholdsDecideWhatIsWritten) {
  auto logger = Make(LicenseLogLevel::Information);
  logger.Log(LicenseLogLevel::Trace, "trace {0", {1});
  logger.Log(LicenseLogLevel::Debug, std::optional<std::string_view>("debug"), nullptr);
  logger.Log(LicenseLogLevel::Information, "info {0", {1});  // malformed: fallback form
  const std::string text = Contents(logger);
  EXPECT_EQ(text.find("trace"), std::string::npos);
  EXPECT_EQ(text.find("debug"), std::string::npos);
  EXPECT_NE(text.find("Quenvira: info {0 1\r\n"), std::string::npos);
}

TEST_F(FileLog, AppendingToAFileAddsNoSecondBomAndRecreatesAMissingFolder) {
  auto logger = Make();
  logger.Log(LicenseLogLevel::Information, std::optional<std::string_view>("one"), nullptr);
  auto second = Make();
  second.Log(LicenseLogLevel::Information, std::optional<std::string_view>("two"), nullptr);
  std::string text = Contents(logger);
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 1), std::string::npos);
  EXPECT_NE(text.find("two"), std::string::npos);

  fs::remove_all(base.Path() / "Logs");
  logger.Log(LicenseLogLevel::Information, std::optional<std::string_view>("three"), nullptr);
  text = Contents(logger);
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_NE(text.find("three"), std::string::npos);
}

TEST_F(FileLog, AFileHeldByAnotherWriterLosesTheMessageQuietly) {
  auto logger = Make();
  logger.Log(LicenseLogLevel::Information, std::optional<std::string_view>("first"), nullptr);
  {
    test::WriterHold other(logger.LogFilePath());
    ASSERT_TRUE(other.Held());
    logger.Log(LicenseLogLevel::Information, std::optional<std::string_view>("held"), nullptr);
  }
  EXPECT_EQ(Contents(logger).find("held"), std::string::npos);
}

// What the logger's waits after a collision see: the hold ends at the wait given, or never.
struct CollisionWaits {
  static inline test::WriterHold* hold = nullptr;
  static inline int releaseAt = 0;  // 0: never
  static inline int waits = 0;
  static void Wait(std::chrono::microseconds) {
    if (++waits == releaseAt) hold->Release();
  }
};

TEST_F(FileLog, ACollisionIsTriedAgainAndOnlyARealHoldLosesTheLine) {
  auto logger = Make();
  logger.Log(LicenseLogLevel::Information, std::optional<std::string_view>("first"), nullptr);
  detail::SetCollisionWaitForTesting(&CollisionWaits::Wait);
  struct Case {
    const char* message;
    int releaseAt;
    bool written;
  } cases[] = {{"after one wait", 1, true}, {"after three waits", 3, true}, {"never", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    test::WriterHold other(logger.LogFilePath());
    ASSERT_TRUE(other.Held());
    CollisionWaits::hold = &other;
    CollisionWaits::releaseAt = c.releaseAt;
    CollisionWaits::waits = 0;
    logger.Log(LicenseLogLevel::Information, std::optional<std::string_view>(c.message), nullptr);
    EXPECT_EQ(Contents(logger).find(c.message) != std::string::npos, c.written);
    if (c.releaseAt) {
      EXPECT_EQ(CollisionWaits::waits, c.releaseAt);
    }
    EXPECT_LE(CollisionWaits::waits, 7);  // a few tries, then the line is given up
    EXPECT_GE(CollisionWaits::waits, 1);
  }
}

TEST_F(FileLog, AnUnwritableFolderCostsTheCallerNothing) {
  auto logger = Make();
  fs::remove_all(base.Path() / "Logs");
  test::WriteFile(base.Path() / "Logs", "not a folder");
  EXPECT_NO_THROW(
      logger.Log(LicenseLogLevel::Error, std::optional<std::string_view>("lost"), nullptr));
}

}  // namespace
}  // namespace quenvira
