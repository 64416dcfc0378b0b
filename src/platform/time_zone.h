#pragma once

#include <cstdint>

namespace quenvira::platform {

// Offset of the machine's local time from UTC, in seconds (east positive), at the given instant.
std::int64_t LocalOffsetSecondsAtUtc(std::int64_t unixSeconds);
// Offset in force at a local clock reading, given as seconds since 1970-01-01 on the local clock.
// A reading that occurs twice or not at all (clock changes) gets the system's choice.
std::int64_t LocalOffsetSecondsAtLocal(std::int64_t localUnixSeconds);

}  // namespace quenvira::platform
