#pragma once

#include <cstdint>
#include <optional>

namespace quenvira::platform {

// Offset of the machine's local time from UTC, in seconds (east positive), at the given instant.
std::int64_t LocalOffsetSecondsAtUtc(std::int64_t unixSeconds);
// Offset in force at a local clock reading, given as seconds since 1970-01-01 on the local clock.
// A reading that occurs twice or not at all (clock changes) gets the system's choice.
std::int64_t LocalOffsetSecondsAtLocal(std::int64_t localUnixSeconds);

#if defined(_WIN32)
namespace detail {
// A zone as Windows keeps its rules, for tests: a Windows process takes its zone from the system,
// not from an environment variable. Week 5 is the last such weekday of the month.
struct ZoneChange {
  int Month = 0;
  int Week = 0;
  int DayOfWeek = 0;  // 0: Sunday
  int Hour = 0;
};
struct ZoneRules {
  long Bias = 0;  // minutes west of UTC
  long DaylightBias = 0;
  ZoneChange Standard;
  ZoneChange Daylight;
};
// None gives the system's own zone back.
void SetTimeZoneForTesting(std::optional<ZoneRules> rules);
}  // namespace detail
#endif

}  // namespace quenvira::platform
