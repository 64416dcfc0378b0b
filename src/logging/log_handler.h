#pragma once

#include <string_view>

#include "logging/license_logger.h"

namespace quenvira::detail {

// The application's receiver of console lines: the line (UTF-8, without its line end) and the
// context it was set with.
using LogLineHandler = void (*)(int level, const char* text, void* context);

// Installs or (null) removes the process-wide handler. Returns once no line is on its way to the
// previous handler, unless called from inside a handler, which must not happen (the header says
// so) and then does not wait.
void SetLogLineHandler(LogLineHandler handler, void* context) noexcept;

// Hands one console line to the handler; false when none is set (the line goes to the console).
// Anything the handler throws is swallowed.
bool HandToLogHandler(LicenseLogLevel level, std::string_view line) noexcept;

}  // namespace quenvira::detail
