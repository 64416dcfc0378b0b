#include "core/date_time.h"

#include <algorithm>
#include <chrono>

#include "core/date_time_detail.h"
#include "platform/time_zone.h"

namespace quenvira {
namespace detail {

// kDays from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t ClampTicks(std::int64_t ticks) {
  return std::clamp<std::int64_t>(ticks, 0, DateTime::MaxTicks);
}

}  // namespace detail

namespace {

using detail::UnixEpochTicks;

std::int64_t TimeOfDayTicks(const DateTime& d) {
  return d.Ticks - detail::FloorDiv(d.Ticks, DateTime::TicksPerDay) * DateTime::TicksPerDay;
}

detail::CivilDate DateOf(const DateTime& d) {
  const std::int64_t daysSinceStart = detail::FloorDiv(d.Ticks, DateTime::TicksPerDay);
  return detail::CivilFromDays(daysSinceStart + detail::DaysFromCivil(1, 1, 1));
}

// Seconds since 1970 on the value's own clock, rounded down.
std::int64_t ClockUnixSeconds(std::int64_t ticks) {
  return detail::FloorDiv(ticks - UnixEpochTicks, DateTime::TicksPerSecond);
}

}  // namespace

std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute,
                                            int second, std::int64_t fractionTicks,
                                            DateTimeKind kind) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > detail::DaysInMonth(year, month)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  if (fractionTicks < 0 || fractionTicks >= TicksPerSecond) return std::nullopt;
  const std::int64_t days =
      detail::DaysFromCivil(year, month, day) - detail::DaysFromCivil(1, 1, 1);
  const std::int64_t seconds = days * 86'400 + hour * 3'600 + minute * 60 + second;
  return DateTime{seconds * TicksPerSecond + fractionTicks, kind};
}

DateTime DateTime::UtcNow() {
  using Ticks100ns = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto sinceEpoch =
      std::chrono::duration_cast<Ticks100ns>(std::chrono::system_clock::now().time_since_epoch());
  return DateTime{detail::ClampTicks(UnixEpochTicks + sinceEpoch.count()), DateTimeKind::Utc};
}

DateTime DateTime::FromUnixMilliseconds(std::int64_t ms) {
  constexpr std::int64_t TicksPerMs = TicksPerSecond / 1000;
  constexpr std::int64_t MinMs = -UnixEpochTicks / TicksPerMs;
  constexpr std::int64_t MaxMs = (MaxTicks - UnixEpochTicks) / TicksPerMs;
  ms = std::clamp(ms, MinMs, MaxMs);
  return DateTime{UnixEpochTicks + ms * TicksPerMs, DateTimeKind::Utc};
}

int DateTime::Year() const {
  return DateOf(*this).Year;
}
int DateTime::Month() const {
  return DateOf(*this).Month;
}
int DateTime::Day() const {
  return DateOf(*this).Day;
}
int DateTime::Hour() const {
  return static_cast<int>(TimeOfDayTicks(*this) / (3'600 * TicksPerSecond));
}
int DateTime::Minute() const {
  return static_cast<int>(TimeOfDayTicks(*this) / (60 * TicksPerSecond) % 60);
}
int DateTime::Second() const {
  return static_cast<int>(TimeOfDayTicks(*this) / TicksPerSecond % 60);
}
int DateTime::Millisecond() const {
  return static_cast<int>(FractionTicks() / 10'000);
}
std::int64_t DateTime::FractionTicks() const {
  return TimeOfDayTicks(*this) % TicksPerSecond;
}

DateTime DateTime::ToUtc() const {
  switch (Kind) {
    case DateTimeKind::Utc:
      return *this;
    case DateTimeKind::Unspecified:
      return DateTime{Ticks, DateTimeKind::Utc};
    case DateTimeKind::Local:
      break;
  }
  const std::int64_t offset = platform::LocalOffsetSecondsAtLocal(ClockUnixSeconds(Ticks));
  return DateTime{detail::ClampTicks(Ticks - offset * TicksPerSecond), DateTimeKind::Utc};
}

DateTime DateTime::ToLocal() const {
  if (Kind == DateTimeKind::Local) return *this;
  // A value without zone mark is taken as UTC here, as everywhere else in the library.
  const std::int64_t offset = platform::LocalOffsetSecondsAtUtc(ClockUnixSeconds(Ticks));
  return DateTime{detail::ClampTicks(Ticks + offset * TicksPerSecond), DateTimeKind::Local};
}

int DateTime::OffsetMinutes() const {
  if (Kind != DateTimeKind::Local) return 0;
  return static_cast<int>(platform::LocalOffsetSecondsAtLocal(ClockUnixSeconds(Ticks)) / 60);
}

}  // namespace quenvira
