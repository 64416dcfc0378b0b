#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenvira::detail {

// How much of a text from outside (the service's answers, the caller's values) goes into a log
// line: enough for any real message, little enough that an answer cannot flood the log.
inline constexpr std::size_t kMaxLogTextBytes = 400;
// A backstop for a whole message or failure line, whatever it was built from.
inline constexpr std::size_t kMaxLogLineBytes = 4000;

// `text` as one line: every line break and other control character (tab aside) becomes a
// space, so it cannot start a line of its own; longer than `limit` bytes, it is cut at a
// character boundary and "..." added.
std::string OneLogLine(std::string_view text, std::size_t limit = kMaxLogTextBytes);

}  // namespace quenvira::detail
