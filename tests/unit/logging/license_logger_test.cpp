/*
 * Checks the parts that loggers share: the names and padded texts of levels, the description of an
 * exception with its nested causes, the extension helpers and the null logger. The helpers are run
 * against a recording logger, whose entries show the level, the filled message and the failure
 * text that reached it.
 */
#include "logging/license_logger.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "logging/null_license_logger.h"
#include "recording_logger.h"

namespace quenvira {
namespace {

TEST(LicenseLoggerTest, LevelNamesAndTexts) {
  struct Case {
    LicenseLogLevel Level;
    const char* Name;
    const char* Text;
  };
  // Texts are padded to 11 characters, the length of "INFORMATION", so that log columns line up. A
  // value outside the enumeration is shown as its number, padded alike.
  const std::vector<Case> cases = {
      {LicenseLogLevel::Trace, "Trace", "TRACE      "},
      {LicenseLogLevel::Debug, "Debug", "DEBUG      "},
      {LicenseLogLevel::Information, "Information", "INFORMATION"},
      {LicenseLogLevel::Warning, "Warning", "WARNING    "},
      {LicenseLogLevel::Error, "Error", "ERROR      "},
      {LicenseLogLevel::Critical, "Critical", "CRITICAL   "},
      {static_cast<LicenseLogLevel>(7), "7", "7          "},
      {static_cast<LicenseLogLevel>(-3), "-3", "-3         "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LevelName(c.Level), c.Name);
    EXPECT_EQ(LevelText(c.Level), c.Text);
  }
}

TEST(LicenseLoggerTest, DescribeFailureNamesTheTypeAndItsInnerFailures) {
  EXPECT_EQ(DescribeFailure(std::runtime_error("boom")), "std::runtime_error: boom");
  EXPECT_EQ(DescribeFailure(InvalidOperationError("not now")),
            "quenvira::InvalidOperationError: not now");
  try {
    try {
      throw std::out_of_range("inner");
    } catch (...) {
      // This throws a type derived from both std::runtime_error and std::nested_exception, yet the
      // description has to name plain std::runtime_error.
      std::throw_with_nested(std::runtime_error("outer"));
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(DescribeFailure(e), "std::runtime_error: outer ---> std::out_of_range: inner");
  }
}

TEST(LicenseLoggerTest, ExtensionsLogAtTheirLevels) {
  test::RecordingLogger logger;
  LicenseLoggerExtensions::LogWarning(logger, "Settings file not found: {0}", {"x.json"});
  LicenseLoggerExtensions::LogError(logger, "Chunk {0} failed {1}", {3, true});
  // With a failure, the message holds only the filled template; the exception's text is recorded
  // apart from it.
  LicenseLoggerExtensions::LogError(logger, std::runtime_error("boom"), "Upload failed");
  const auto entries = logger.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Level, LicenseLogLevel::Warning);
  EXPECT_EQ(entries[0].Message, "Settings file not found: x.json");
  EXPECT_EQ(entries[1].Level, LicenseLogLevel::Error);
  EXPECT_EQ(entries[1].Message, "Chunk 3 failed True");
  EXPECT_EQ(entries[2].Level, LicenseLogLevel::Error);
  EXPECT_EQ(entries[2].Message, "Upload failed");
  EXPECT_EQ(entries[2].Failure, "std::runtime_error: boom");
}

TEST(LicenseLoggerTest, NullLoggerIsOneSharedInstanceThatAcceptsEverything) {
  const auto& first = NullLicenseLogger::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), NullLicenseLogger::Instance().get());
  std::runtime_error failure("boom");
  first->Log(LicenseLogLevel::Critical, std::nullopt, &failure);
  // A malformed template with arguments must not throw here either, just as a missing message does
  // not.
  first->Log(LicenseLogLevel::Error, "stray {", {1});
}

}  // namespace
}  // namespace quenvira
