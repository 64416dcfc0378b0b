#include "logging/console_license_logger.h"

#include "core/date_time.h"
#include "logging/license_log_message_formatter.h"
#include "logging/log_handler.h"
#include "logging/log_line.h"
#include "platform/console.h"

namespace quenvira {

ConsoleLicenseLogger::ConsoleLicenseLogger(LicenseLogLevel minimumLevel)
    : minimumLevel_(minimumLevel) {}

void ConsoleLicenseLogger::Log(LicenseLogLevel level, std::optional<std::string_view> message,
                               const std::exception* failure) {
  if (level < minimumLevel_) return;
  const detail::LogLines lines =
      detail::BuildLogLines(DateTime::UtcNow(), level, message, failure, platform::kConsoleLineEnd);
  // While the application has a handler, it gets the lines (without their line end) instead.
  const auto withoutEnd = [](std::string_view line) {
    if (line.ends_with(platform::kConsoleLineEnd))
      line.remove_suffix(platform::kConsoleLineEnd.size());
    return line;
  };
  if (detail::HandToLogHandler(level, withoutEnd(lines.MessageLine))) {
    if (lines.FailureLine) detail::HandToLogHandler(level, withoutEnd(*lines.FailureLine));
    return;
  }
  platform::WriteStandardOutputLine(lines.MessageLine);
  if (lines.FailureLine) platform::WriteStandardOutputLine(*lines.FailureLine);
}

void ConsoleLicenseLogger::Log(LicenseLogLevel level,
                               std::optional<std::string_view> messageTemplate,
                               std::span<const LogArg> args) {
  if (level < minimumLevel_) return;
  const std::string text = LicenseLogMessageFormatter::Format(messageTemplate, args);
  Log(level, std::optional<std::string_view>(text), nullptr);
}

}  // namespace quenvira
