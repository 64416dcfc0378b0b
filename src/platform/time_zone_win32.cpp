#include "platform/time_zone.h"

#include <windows.h>

#include <mutex>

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

struct TestZone {
  std::mutex lock;
  std::optional<TIME_ZONE_INFORMATION> zone;
};

TestZone& Test() {
  static TestZone* test = new TestZone();  // lives until the process ends
  return *test;
}

SYSTEMTIME ChangeTime(const detail::ZoneChange& change) {
  SYSTEMTIME time{};
  time.wMonth = static_cast<WORD>(change.Month);
  time.wDay = static_cast<WORD>(change.Week);
  time.wDayOfWeek = static_cast<WORD>(change.DayOfWeek);
  time.wHour = static_cast<WORD>(change.Hour);
  return time;
}

// The zone's rules of that year (summer time dates change over the years).
bool ZoneOfYear(WORD year, TIME_ZONE_INFORMATION& zone) {
  {
    std::lock_guard guard(Test().lock);
    if (Test().zone) {
      zone = *Test().zone;
      return true;
    }
  }
  return GetTimeZoneInformationForYear(year, nullptr, &zone) != 0;
}

}  // namespace

namespace detail {

void SetTimeZoneForTesting(std::optional<ZoneRules> rules) {
  std::optional<TIME_ZONE_INFORMATION> zone;
  if (rules) {
    zone.emplace();
    zone->Bias = rules->Bias;
    zone->DaylightBias = rules->DaylightBias;
    zone->StandardDate = ChangeTime(rules->Standard);
    zone->DaylightDate = ChangeTime(rules->Daylight);
  }
  std::lock_guard guard(Test().lock);
  Test().zone = zone;
}

}  // namespace detail

std::int64_t LocalOffsetSecondsAtUtc(std::int64_t unixSeconds) {
  SYSTEMTIME utc{}, local{};
  TIME_ZONE_INFORMATION zone{};
  std::int64_t localSeconds = 0;
  if (!ToSystemTime(unixSeconds, utc) || !ZoneOfYear(utc.wYear, zone) ||
      !SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) || !ToUnixSeconds(local, localSeconds))
    return 0;
  return localSeconds - unixSeconds;
}

std::int64_t LocalOffsetSecondsAtLocal(std::int64_t localUnixSeconds) {
  SYSTEMTIME local{}, utc{};
  TIME_ZONE_INFORMATION zone{};
  std::int64_t utcSeconds = 0;
  if (!ToSystemTime(localUnixSeconds, local) || !ZoneOfYear(local.wYear, zone) ||
      !TzSpecificLocalTimeToSystemTime(&zone, &local, &utc) || !ToUnixSeconds(utc, utcSeconds))
    return 0;
  return localUnixSeconds - utcSeconds;
}

}  // namespace quenvira::platform
