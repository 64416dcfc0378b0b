#pragma once

#include <string_view>

namespace quenvira::platform {

// The line end of console output on this system.
#if defined(_WIN32)
inline constexpr std::string_view kConsoleLineEnd = "\r\n";
#else
inline constexpr std::string_view kConsoleLineEnd = "\n";
#endif

// Writes one whole line (with its line end) to standard output in one write. The line is lost
// silently when there is no standard output or its reader has closed it; any other failure throws
// std::system_error. A closed reader never raises SIGPIPE in the process. On a Windows console
// the UTF-8 line is shown through the console's own wide-character output.
void WriteStandardOutputLine(std::string_view line);

}  // namespace quenvira::platform
