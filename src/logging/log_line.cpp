#include "logging/log_line.h"

#include "logging/log_text.h"
#include "transport/http_url.h"

namespace quenvira::detail {

LogLines BuildLogLines(const DateTime& time, LicenseLogLevel level,
                       std::optional<std::string_view> message, const std::exception* failure,
                       std::string_view lineEnd) {
  const std::string prefix = "[" + FormatLogTime(time) + "] [" + LevelText(level) + "] ";
  LogLines lines;
  lines.MessageLine = prefix;
  lines.MessageLine += "Quenvira: ";
  // Whatever a message was made of, it stays one line of reasonable length, and shows no
  // password of a URL in it.
  lines.MessageLine +=
      OneLogLine(MaskUrlUserInfo(message.value_or(std::string_view())), kMaxLogLineBytes);
  lines.MessageLine += lineEnd;
  if (failure) {
    std::string line = prefix;
    line += "Exception: ";
    line += OneLogLine(MaskUrlUserInfo(DescribeFailure(*failure)), kMaxLogLineBytes);
    line += lineEnd;
    lines.FailureLine = std::move(line);
  }
  return lines;
}

}  // namespace quenvira::detail
