/*
 * Checks and compares member texts of a balance answer without allocating while it parses. Amounts
 * are compared digit by digit as text, so no precision is lost. Dates are checked in full before
 * the first byte is written, then put out in one fixed-width quoted form; the string overload goes
 * through the buffer one. GUIDs are only accepted or refused, never rewritten. The functions share
 * no mutable state.
 */
#include "native/balance_reply_fields.h"

#include <cstring>

namespace quenvira::detail::balance_reply {
namespace {

bool Digits(std::string_view s) {
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Needs text that Digits has accepted; the callers here pass at most four digits, so the int
// cannot overflow.
int Number(std::string_view s) {
  int n = 0;
  for (const char c : s)
    n = n * 10 + (c - '0');
  return n;
}

bool LeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// -1, 0 or 1 as the magnitude of `a` is below, equal to or above that of `b` (both unsigned
// texts PlainAmount takes: no leading zeros, so the longer whole part is the larger).
int CompareMagnitude(std::string_view a, std::string_view b) {
  const std::size_t aDot = a.find('.'), bDot = b.find('.');
  // With no point the position is npos, and substr then takes the whole text.
  const std::string_view aWhole = a.substr(0, aDot), bWhole = b.substr(0, bDot);
  if (aWhole.size() != bWhole.size()) return aWhole.size() < bWhole.size() ? -1 : 1;
  if (const int c = aWhole.compare(bWhole); c != 0) return c < 0 ? -1 : 1;
  const std::string_view aFraction = aDot == std::string_view::npos ? "" : a.substr(aDot + 1);
  const std::string_view bFraction = bDot == std::string_view::npos ? "" : b.substr(bDot + 1);
  // The shorter fraction reads as if padded with zeros: 1.5 equals 1.50, while 1.05 is below 1.5
  // at the first digit.
  for (std::size_t i = 0; i < aFraction.size() || i < bFraction.size(); ++i) {
    const char x = i < aFraction.size() ? aFraction[i] : '0';
    const char y = i < bFraction.size() ? bFraction[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool AmountAtMost(std::string_view a, std::string_view b) {
  // No negative zero: a negative amount is below every other.
  const bool aNegative = a.front() == '-', bNegative = b.front() == '-';
  if (aNegative != bNegative) return aNegative;
  const int magnitude =
      aNegative ? CompareMagnitude(a.substr(1), b.substr(1)) : CompareMagnitude(a, b);
  // Between two negatives the larger magnitude is the smaller amount: -5 against -3 gives 1, so -5
  // is at most -3.
  return aNegative ? magnitude >= 0 : magnitude <= 0;
}

char* PutUtcDate(char* out, std::string_view s) {
  // The length check comes first because the fixed positions below are read unchecked.
  if (s.size() < 20 || s.size() > 28 || s.back() != 'Z') return nullptr;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return nullptr;
  const std::string_view y = s.substr(0, 4), mo = s.substr(5, 2), d = s.substr(8, 2),
                         h = s.substr(11, 2), mi = s.substr(14, 2), se = s.substr(17, 2);
  if (!Digits(y) || !Digits(mo) || !Digits(d) || !Digits(h) || !Digits(mi) || !Digits(se))
    return nullptr;
  std::string_view fraction;
  if (s.size() > 20) {
    if (s[19] != '.') return nullptr;
    // Drops the point and the Z: 22 characters leave one digit, 28 leave seven. A point with no
    // digit after it fails Digits.
    fraction = s.substr(20, s.size() - 21);
    if (!Digits(fraction)) return nullptr;
  }
  const int year = Number(y), month = Number(mo), day = Number(d);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be in range before it indexes kDays.
  if (year < 1 || month < 1 || month > 12 || day < 1) return nullptr;
  if (day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0)) return nullptr;
  if (Number(h) > 23 || Number(mi) > 59 || Number(se) > 59) return nullptr;
  // "yyyy-MM-ddTHH:mm:ss.fffffffZ" in quotes: the fraction padded with zeros to seven digits.
  *out++ = '"';
  std::memcpy(out, s.data(), 19);
  out += 19;
  *out++ = '.';
  // An empty fraction may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!fraction.empty()) std::memcpy(out, fraction.data(), fraction.size());
  std::memset(out + fraction.size(), '0', 7 - fraction.size());
  out += 7;
  std::memcpy(out, "Z\"", 2);
  return out + 2;
}

bool PutUtcDate(std::string& out, std::string_view s) {
  // Exactly the longest output: two quotes, 19 characters, the point, seven digits and Z.
  char written[30];
  const char* end = PutUtcDate(written, s);
  if (!end) return false;
  out.append(written, static_cast<std::size_t>(end - written));
  return true;
}

bool PlainGuid(std::string_view s) {
  static constexpr auto kHex = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("0123456789abcdefABCDEF"))
      table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  // The length is tested first, so every index here and in hexRun is within the text.
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  // The five groups of hex digits between the dashes.
  const auto hexRun = [&](std::size_t from, std::size_t to) {
    bool hex = true;
    for (std::size_t i = from; i < to; ++i)
      hex &= kHex[static_cast<unsigned char>(s[i])];
    return hex;
  };
  return hexRun(0, 8) && hexRun(9, 13) && hexRun(14, 18) && hexRun(19, 23) && hexRun(24, 36);
}

}  // namespace quenvira::detail::balance_reply
