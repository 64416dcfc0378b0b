#include "core/date_time.h"

#include <algorithm>
#include <chrono>

#include "core/date_time_detail.h"
#include "platform/time_zone.h"

namespace quenvira {
namespace {

using detail::kUnixEpochTicks;

std::int64_t ClampTicks(std::int64_t ticks) {
  return std::clamp<std::int64_t>(ticks, 0, DateTime::kMaxTicks);
}

// Seconds since 1970 on the value's own clock, rounded down.
std::int64_t ClockUnixSeconds(std::int64_t ticks) {
  return detail::FloorDiv(ticks - kUnixEpochTicks, DateTime::kTicksPerSecond);
}

}  // namespace

std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute,
                                            int second, std::int64_t fractionTicks,
                                            DateTimeKind kind) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > detail::DaysInMonth(year, month)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  if (fractionTicks < 0 || fractionTicks >= kTicksPerSecond) return std::nullopt;
  const std::int64_t days =
      detail::DaysFromCivil(year, month, day) - detail::DaysFromCivil(1, 1, 1);
  const std::int64_t seconds = days * 86'400 + hour * 3'600 + minute * 60 + second;
  return DateTime{seconds * kTicksPerSecond + fractionTicks, kind};
}

DateTime DateTime::UtcNow() {
  using Ticks100ns = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto sinceEpoch =
      std::chrono::duration_cast<Ticks100ns>(std::chrono::system_clock::now().time_since_epoch());
  return DateTime{ClampTicks(kUnixEpochTicks + sinceEpoch.count()), DateTimeKind::Utc};
}

DateTime DateTime::FromUnixMilliseconds(std::int64_t ms) {
  constexpr std::int64_t kTicksPerMs = kTicksPerSecond / 1000;
  constexpr std::int64_t kMinMs = -kUnixEpochTicks / kTicksPerMs;
  constexpr std::int64_t kMaxMs = (kMaxTicks - kUnixEpochTicks) / kTicksPerMs;
  ms = std::clamp(ms, kMinMs, kMaxMs);
  return DateTime{kUnixEpochTicks + ms * kTicksPerMs, DateTimeKind::Utc};
}

int DateTime::Year() const {
  return detail::CivilDateOfTicks(Ticks).Year;
}
int DateTime::Month() const {
  return detail::CivilDateOfTicks(Ticks).Month;
}
int DateTime::Day() const {
  return detail::CivilDateOfTicks(Ticks).Day;
}
int DateTime::Hour() const {
  return static_cast<int>(detail::TimeOfDayTicks(Ticks) / (3'600 * kTicksPerSecond));
}
int DateTime::Minute() const {
  return static_cast<int>(detail::TimeOfDayTicks(Ticks) / (60 * kTicksPerSecond) % 60);
}
int DateTime::Second() const {
  return static_cast<int>(detail::TimeOfDayTicks(Ticks) / kTicksPerSecond % 60);
}
int DateTime::Millisecond() const {
  return static_cast<int>(FractionTicks() / 10'000);
}
std::int64_t DateTime::FractionTicks() const {
  return detail::TimeOfDayTicks(Ticks) % kTicksPerSecond;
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
  return DateTime{ClampTicks(Ticks - offset * kTicksPerSecond), DateTimeKind::Utc};
}

DateTime DateTime::ToLocal() const {
  if (Kind == DateTimeKind::Local) return *this;
  // A value without zone mark is taken as UTC here, as everywhere else in the library.
  const std::int64_t offset = platform::LocalOffsetSecondsAtUtc(ClockUnixSeconds(Ticks));
  return DateTime{ClampTicks(Ticks + offset * kTicksPerSecond), DateTimeKind::Local};
}

int DateTime::OffsetMinutes() const {
  if (Kind != DateTimeKind::Local) return 0;
  return static_cast<int>(platform::LocalOffsetSecondsAtLocal(ClockUnixSeconds(Ticks)) / 60);
}

}  // namespace quenvira
