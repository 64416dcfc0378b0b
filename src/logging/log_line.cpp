#include "logging/log_line.h"

namespace quenvira::detail {

LogLines BuildLogLines(const DateTime& time, LicenseLogLevel level,
                       std::optional<std::string_view> message, const std::exception* failure,
                       std::string_view lineEnd) {
  const std::string prefix = "[" + FormatLogTime(time) + "] [" + LevelText(level) + "] ";
  LogLines lines;
  lines.MessageLine = prefix;
  lines.MessageLine += "Quenvira: ";
  lines.MessageLine += message.value_or(std::string_view());
  lines.MessageLine += lineEnd;
  if (failure) {
    std::string line = prefix;
    line += "Exception: ";
    line += DescribeFailure(*failure);
    line += lineEnd;
    lines.FailureLine = std::move(line);
  }
  return lines;
}

}  // namespace quenvira::detail
