#include "platform/time_zone.h"

#include <windows.h>

namespace quenvira::platform {
namespace {

// FILETIME counts 100-ns ticks from 1601-01-01; Unix time counts seconds from 1970-01-01.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

bool ToSystemTime(std::int64_t unixSeconds, SYSTEMTIME& out) {
  const std::int64_t seconds = unixSeconds + kUnixEpochSeconds;
  if (seconds < 0 || seconds > INT64_MAX / kTicksPerSecond) return false;
  const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond);
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return FileTimeToSystemTime(&time, &out) != 0;
}

bool ToUnixSeconds(const SYSTEMTIME& time, std::int64_t& out) {
  FILETIME file{};
  if (!SystemTimeToFileTime(&time, &file)) return false;
  const auto ticks = (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  out = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kUnixEpochSeconds;
  return true;
}

}  // namespace

std::int64_t LocalOffsetSecondsAtUtc(std::int64_t unixSeconds) {
  SYSTEMTIME utc{}, local{};
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  std::int64_t localSeconds = 0;
  // The zone's rules of the year in question, not only this year's.
  if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID ||
      !ToSystemTime(unixSeconds, utc) || !SystemTimeToTzSpecificLocalTimeEx(&zone, &utc, &local) ||
      !ToUnixSeconds(local, localSeconds))
    return 0;
  return localSeconds - unixSeconds;
}

std::int64_t LocalOffsetSecondsAtLocal(std::int64_t localUnixSeconds) {
  SYSTEMTIME local{}, utc{};
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  std::int64_t utcSeconds = 0;
  if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID ||
      !ToSystemTime(localUnixSeconds, local) ||
      !TzSpecificLocalTimeToSystemTimeEx(&zone, &local, &utc) || !ToUnixSeconds(utc, utcSeconds))
    return 0;
  return localUnixSeconds - utcSeconds;
}

}  // namespace quenvira::platform
