// Fixed, culture-independent text forms of a DateTime.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/date_time.h"
#include "core/date_time_detail.h"

namespace quenvira {
namespace {

// `value` (non-negative) in decimal, zero-padded to `width` digits.
void AppendPadded(std::string& out, std::int64_t value, int width) {
  char digits[24];
  char* const end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && first > digits);
  while (end - first < width && first > digits)
    *--first = '0';
  out.append(first, end);
}

// The calendar date is worked out once per text, not once per field.
void AppendDate(std::string& out, const DateTime& v, const char* separator) {
  const auto date = detail::CivilDateOfTicks(v.Ticks);
  AppendPadded(out, date.Year, 4);
  out += separator;
  AppendPadded(out, date.Month, 2);
  out += separator;
  AppendPadded(out, date.Day, 2);
}

void AppendClock(std::string& out, const DateTime& v) {
  const std::int64_t seconds = detail::TimeOfDayTicks(v.Ticks) / DateTime::kTicksPerSecond;
  AppendPadded(out, seconds / 3'600, 2);
  out.push_back(':');
  AppendPadded(out, seconds / 60 % 60, 2);
  out.push_back(':');
  AppendPadded(out, seconds % 60, 2);
}

void AppendZone(std::string& out, const DateTime& v) {
  if (v.Kind == DateTimeKind::Utc) {
    out.push_back('Z');
  } else if (v.Kind == DateTimeKind::Local) {
    const int offset = v.OffsetMinutes();
    const int magnitude = std::abs(offset);
    out.push_back(offset < 0 ? '-' : '+');
    AppendPadded(out, magnitude / 60, 2);
    out.push_back(':');
    AppendPadded(out, magnitude % 60, 2);
  }
}

void AppendIsoPrefix(std::string& out, const DateTime& v) {
  AppendDate(out, v, "-");
  out.push_back('T');
  AppendClock(out, v);
}

}  // namespace

void AppendRoundTrip(std::string& out, const DateTime& value) {
  AppendIsoPrefix(out, value);
  out.push_back('.');
  AppendPadded(out, value.FractionTicks(), 7);
  AppendZone(out, value);
}

std::string FormatRoundTrip(const DateTime& value) {
  std::string out;
  out.reserve(34);
  AppendRoundTrip(out, value);
  return out;
}

std::string FormatTrimmed(const DateTime& value) {
  std::string out;
  out.reserve(34);
  AppendIsoPrefix(out, value);
  if (std::int64_t fraction = value.FractionTicks(); fraction != 0) {
    int width = 7;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    out.push_back('.');
    AppendPadded(out, fraction, width);
  }
  AppendZone(out, value);
  return out;
}

std::string FormatInvariant(const DateTime& value) {
  std::string out;
  AppendPadded(out, value.Month(), 2);
  out.push_back('/');
  AppendPadded(out, value.Day(), 2);
  out.push_back('/');
  AppendPadded(out, value.Year(), 4);
  out.push_back(' ');
  AppendClock(out, value);
  return out;
}

std::string FormatLogTime(const DateTime& value) {
  std::string out;
  AppendDate(out, value, "-");
  out.push_back(' ');
  AppendClock(out, value);
  out.push_back('.');
  AppendPadded(out, value.Millisecond(), 3);
  return out;
}

std::string FormatFileDay(const DateTime& value) {
  std::string out;
  AppendDate(out, value, "");
  return out;
}

}  // namespace quenvira
