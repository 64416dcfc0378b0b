// Fixed, culture-independent text forms of a DateTime.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/date_time.h"

namespace quenvira {
namespace {

// `value` (non-negative) in decimal, zero-padded to `width` digits.
void AppendPadded(std::string& out, std::int64_t value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 20);
  for (int i = n; i < width; ++i)
    out.push_back('0');
  while (n > 0)
    out.push_back(digits[--n]);
}

void AppendDate(std::string& out, const DateTime& v, const char* separator) {
  AppendPadded(out, v.Year(), 4);
  out += separator;
  AppendPadded(out, v.Month(), 2);
  out += separator;
  AppendPadded(out, v.Day(), 2);
}

void AppendClock(std::string& out, const DateTime& v) {
  AppendPadded(out, v.Hour(), 2);
  out.push_back(':');
  AppendPadded(out, v.Minute(), 2);
  out.push_back(':');
  AppendPadded(out, v.Second(), 2);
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

std::string IsoPrefix(const DateTime& v) {
  std::string out;
  out.reserve(34);
  AppendDate(out, v, "-");
  out.push_back('T');
  AppendClock(out, v);
  return out;
}

}  // namespace

std::string FormatRoundTrip(const DateTime& value) {
  std::string out = IsoPrefix(value);
  out.push_back('.');
  AppendPadded(out, value.FractionTicks(), 7);
  AppendZone(out, value);
  return out;
}

std::string FormatTrimmed(const DateTime& value) {
  std::string out = IsoPrefix(value);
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
