#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/date_time.h"
#include "logging/license_logger.h"

namespace quenvira::detail {

// The text lines of one message, each ending in the line end it was built with.
struct LogLines {
  // "[time] [LEVEL      ] Quenvira: message"
  std::string MessageLine;
  // "[time] [LEVEL      ] Exception: description", only when a failure was given.
  std::optional<std::string> FailureLine;
};

// Builds both lines with one time text and one level text; the time is formatted as given
// (the loggers pass the current UTC time).
LogLines BuildLogLines(const DateTime& time, LicenseLogLevel level,
                       std::optional<std::string_view> message, const std::exception* failure,
                       std::string_view lineEnd);

}  // namespace quenvira::detail
