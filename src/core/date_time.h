#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira {

enum class DateTimeKind { Unspecified, Utc, Local };

// A point in time with 100-ns resolution: ticks since 0001-01-01T00:00:00 on the kind's clock.
struct DateTime {
  static constexpr std::int64_t kTicksPerSecond = 10'000'000;
  static constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
  static constexpr std::int64_t kMaxTicks =
      3'155'378'975'999'999'999;  // 9999-12-31T23:59:59.9999999

  std::int64_t Ticks = 0;
  DateTimeKind Kind = DateTimeKind::Unspecified;

  // nullopt when a part is out of range. fractionTicks is 0..9'999'999.
  static std::optional<DateTime> FromParts(int year, int month, int day, int hour, int minute,
                                           int second, std::int64_t fractionTicks,
                                           DateTimeKind kind);
  static DateTime UtcNow();
  static DateTime FromUnixMilliseconds(std::int64_t ms);  // UTC

  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int Millisecond() const;
  std::int64_t FractionTicks() const;  // ticks within the second, 0..9'999'999

  // Same instant in UTC: Utc unchanged; Local converted with the machine's time zone;
  // Unspecified only re-marked as Utc (its clock value is not shifted).
  DateTime ToUtc() const;
  // Same instant on the machine's local clock (kind Local).
  DateTime ToLocal() const;
  // For a Local value: its offset from UTC in minutes (east positive); 0 otherwise.
  int OffsetMinutes() const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// ISO 8601 text, for JSON bodies read from the service and settings: date, optional time with up to
// seven fraction digits, optional "Z" or ±hh:mm. Z gives Utc; an offset gives the instant as Utc;
// no designator gives Unspecified with the clock value as written. nullopt when no such text.
std::optional<DateTime> ParseIso8601(std::string_view text);

// The reader of dates in C arguments: ISO 8601 forms (date alone means midnight) and
// culture-independent month/day/year with optional time (HH:mm[:ss[.fffffff]] and optional AM/PM).
// A value without zone is taken as UTC, an offset converted to UTC: the result is always Utc.
std::optional<DateTime> ParseArgumentDate(std::string_view text);

// yyyy-MM-ddTHH:mm:ss.fffffff then Z (Utc), ±hh:mm (Local) or nothing (Unspecified).
std::string FormatRoundTrip(const DateTime& value);
void AppendRoundTrip(std::string& out, const DateTime& value);  // the same, onto `out`
// As FormatRoundTrip but the fraction's trailing zeros dropped (no point when it is zero).
std::string FormatTrimmed(const DateTime& value);
// MM/dd/yyyy HH:mm:ss, the culture-independent text of a date in log messages.
std::string FormatInvariant(const DateTime& value);
// yyyy-MM-dd HH:mm:ss.fff, the time of a log line.
std::string FormatLogTime(const DateTime& value);
// yyyyMMdd, the day of a log file.
std::string FormatFileDay(const DateTime& value);

}  // namespace quenvira
