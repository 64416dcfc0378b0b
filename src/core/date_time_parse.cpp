// Readers of date-time text: ISO 8601 and the culture-independent month/day/year form.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/date_time.h"
#include "core/utf8.h"

namespace quenvira {
namespace {

constexpr int kMaxOffsetMinutes = 14 * 60;

struct Parts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  std::int64_t Fraction = 0;
  bool HasZone = false;
  int OffsetMinutes = 0;  // east positive; 0 for Z
};

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool PeekDigit() const { return Peek() >= '0' && Peek() <= '9'; }
  bool Accept(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  // Between minCount and maxCount decimal digits as a number.
  std::optional<int> Digits(int minCount, int maxCount) {
    int value = 0;
    int count = 0;
    while (count < maxCount && PeekDigit()) {
      value = value * 10 + (text_[pos_++] - '0');
      ++count;
    }
    if (count < minCount) return std::nullopt;
    return value;
  }
  // One or more digits of a fraction of a second, in ticks. Digits beyond the seventh are
  // below the tick resolution and dropped (truncated, not rounded).
  std::optional<std::int64_t> FractionTicks() {
    std::int64_t ticks = 0;
    int count = 0;
    while (PeekDigit()) {
      if (count < 7) ticks = ticks * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    if (count == 0) return std::nullopt;
    for (int i = count; i < 7; ++i)
      ticks *= 10;
    return ticks;
  }
  void SkipSpaces() {
    while (Peek() == ' ' || Peek() == '\t')
      ++pos_;
  }
  // Case-insensitive "AM" or "PM": 0 for none, 1 for AM, 2 for PM.
  int AmPm() {
    if (text_.size() - pos_ < 2) return 0;
    const char first = static_cast<char>(text_[pos_] | 0x20);
    const char second = static_cast<char>(text_[pos_ + 1] | 0x20);
    if (second != 'm' || (first != 'a' && first != 'p')) return 0;
    pos_ += 2;
    return first == 'a' ? 1 : 2;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Z, z, ±HH:mm, ±HHmm or ±HH; false when a designator starts but is malformed. Nothing there
// is fine and leaves HasZone false.
bool ReadZone(Cursor& in, Parts& parts) {
  if (in.Accept('Z') || in.Accept('z')) {
    parts.HasZone = true;
    return true;
  }
  int sign = 0;
  if (in.Accept('+'))
    sign = 1;
  else if (in.Accept('-'))
    sign = -1;
  else
    return true;
  const auto hours = in.Digits(2, 2);
  if (!hours) return false;
  int minutes = 0;
  if (in.Accept(':')) {
    const auto m = in.Digits(2, 2);
    if (!m) return false;
    minutes = *m;
  } else if (in.PeekDigit()) {
    const auto m = in.Digits(2, 2);
    if (!m) return false;
    minutes = *m;
  }
  if (minutes > 59) return false;
  const int total = *hours * 60 + minutes;
  if (total > kMaxOffsetMinutes) return false;
  parts.HasZone = true;
  parts.OffsetMinutes = sign * total;
  return true;
}

// :ss[.f...] after the minutes; both parts optional.
bool ReadSecondsAndFraction(Cursor& in, Parts& parts) {
  if (!in.Accept(':')) return true;
  const auto s = in.Digits(2, 2);
  if (!s) return false;
  parts.Second = *s;
  if (in.Accept('.')) {
    const auto f = in.FractionTicks();
    if (!f) return false;
    parts.Fraction = *f;
  }
  return true;
}

std::optional<Parts> ReadIso(std::string_view text, bool allowSpaceSeparator) {
  Cursor in(text);
  Parts parts;
  const auto y = in.Digits(4, 4);
  if (!y || !in.Accept('-')) return std::nullopt;
  const auto mo = in.Digits(2, 2);
  if (!mo || !in.Accept('-')) return std::nullopt;
  const auto d = in.Digits(2, 2);
  if (!d) return std::nullopt;
  parts.Year = *y;
  parts.Month = *mo;
  parts.Day = *d;
  if (in.AtEnd()) return parts;

  if (!in.Accept('T') && !(allowSpaceSeparator && in.Accept(' '))) return std::nullopt;
  const auto h = in.Digits(2, 2);
  if (!h || !in.Accept(':')) return std::nullopt;
  const auto mi = in.Digits(2, 2);
  if (!mi) return std::nullopt;
  parts.Hour = *h;
  parts.Minute = *mi;
  if (!ReadSecondsAndFraction(in, parts) || !ReadZone(in, parts) || !in.AtEnd())
    return std::nullopt;
  return parts;
}

// M/d/yyyy [H:mm[:ss[.f]]] [AM|PM] [Z|±HH:mm]
std::optional<Parts> ReadMonthDayYear(std::string_view text) {
  Cursor in(text);
  Parts parts;
  const auto mo = in.Digits(1, 2);
  if (!mo || !in.Accept('/')) return std::nullopt;
  const auto d = in.Digits(1, 2);
  if (!d || !in.Accept('/')) return std::nullopt;
  const auto y = in.Digits(4, 4);
  if (!y) return std::nullopt;
  parts.Year = *y;
  parts.Month = *mo;
  parts.Day = *d;
  if (in.AtEnd()) return parts;

  in.SkipSpaces();
  const auto h = in.Digits(1, 2);
  if (!h || !in.Accept(':')) return std::nullopt;
  const auto mi = in.Digits(2, 2);
  if (!mi) return std::nullopt;
  parts.Hour = *h;
  parts.Minute = *mi;
  if (!ReadSecondsAndFraction(in, parts)) return std::nullopt;

  in.SkipSpaces();
  if (const int half = in.AmPm(); half != 0) {
    if (parts.Hour < 1 || parts.Hour > 12) return std::nullopt;
    parts.Hour = parts.Hour % 12 + (half == 2 ? 12 : 0);
    in.SkipSpaces();
  }
  if (!ReadZone(in, parts) || !in.AtEnd()) return std::nullopt;
  return parts;
}

// A value with a zone becomes the Utc instant; one without keeps its clock value and `plainKind`.
std::optional<DateTime> Build(const Parts& p, DateTimeKind plainKind) {
  auto value = DateTime::FromParts(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Fraction,
                                   plainKind);
  if (!value) return std::nullopt;
  if (!p.HasZone) return value;
  const std::int64_t ticks = value->Ticks - p.OffsetMinutes * 60 * DateTime::kTicksPerSecond;
  if (ticks < 0 || ticks > DateTime::kMaxTicks) return std::nullopt;
  return DateTime{ticks, DateTimeKind::Utc};
}

}  // namespace

std::optional<DateTime> ParseIso8601(std::string_view text) {
  const auto parts = ReadIso(text, false);
  if (!parts) return std::nullopt;
  return Build(*parts, DateTimeKind::Unspecified);
}

std::optional<DateTime> ParseArgumentDate(std::string_view text) {
  const std::string trimmed = Trim(text);
  auto parts = ReadIso(trimmed, true);
  if (!parts) parts = ReadMonthDayYear(trimmed);
  if (!parts) return std::nullopt;
  return Build(*parts, DateTimeKind::Utc);
}

}  // namespace quenvira
