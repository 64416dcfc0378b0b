#include "iso_time.h"

#include <chrono>
#include <cstdio>

namespace quenvira::standin::detail {
namespace {

constexpr Ticks kTicksPerSecond = 10'000'000;
constexpr Ticks kTicksPerDay = 86'400 * kTicksPerSecond;

// Days from 0001-01-01 (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t unix_days = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
  return unix_days + 719162;  // 0001-01-01 is 719162 days before 1970-01-01
}

void CivilFromDays(std::int64_t days, int& y, unsigned& m, unsigned& d) {
  const std::int64_t z = days - 719162 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool Digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<Ticks> ParseIsoTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !Digits(text, 11, 2, hour) || text[13] != ':' ||
      !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second))
    return std::nullopt;
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;

  std::size_t pos = 19;
  Ticks fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (count < 7) fraction = fraction * 10 + (text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
    for (; count < 7; ++count)
      fraction *= 10;
  }
  Ticks offset = 0;
  if (pos < text.size()) {
    if ((text[pos] == 'Z' || text[pos] == 'z') && pos + 1 == text.size()) {
      ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
      int oh = 0, om = 0;
      if (pos + 6 != text.size() || !Digits(text, pos + 1, 2, oh) || text[pos + 3] != ':' ||
          !Digits(text, pos + 4, 2, om) || oh > 14 || om > 59)
        return std::nullopt;
      offset = (oh * 3600 + om * 60) * kTicksPerSecond * (text[pos] == '-' ? -1 : 1);
      pos = text.size();
    } else {
      return std::nullopt;
    }
  }
  if (pos != text.size()) return std::nullopt;
  const Ticks local =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kTicksPerDay +
      (hour * 3600 + minute * 60 + second) * kTicksPerSecond + fraction;
  return local - offset;
}

std::string FormatIsoTime(Ticks ticks) {
  if (ticks < 0) ticks = 0;
  int y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(ticks / kTicksPerDay, y, m, d);
  const Ticks in_day = ticks % kTicksPerDay;
  const auto seconds = static_cast<int>(in_day / kTicksPerSecond);
  auto fraction = static_cast<long>(in_day % kTicksPerSecond);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", y, m, d, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  std::string out = buffer;
  if (fraction != 0) {
    std::snprintf(buffer, sizeof buffer, ".%07ld", fraction);
    std::string digits = buffer;
    while (digits.back() == '0')
      digits.pop_back();
    out += digits;
  }
  return out + "Z";
}

Ticks NowTicks() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto hundred_ns =
      std::chrono::duration_cast<std::chrono::duration<Ticks, std::ratio<1, 10'000'000>>>(
          since_epoch);
  return DaysFromCivil(1970, 1, 1) * kTicksPerDay + hundred_ns.count();
}

}  // namespace quenvira::standin::detail
