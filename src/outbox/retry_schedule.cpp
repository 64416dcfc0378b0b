/*
 * Works out how long to wait after a failure: a doubling wait held in next_, or a longer one
 * requested by the service. ParseRetryAfter turns the header text into the milliseconds that
 * NextWait takes, trying a plain number first and a date second.
 */
#include "outbox/retry_schedule.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace quenvira::detail {
namespace {

constexpr std::chrono::milliseconds kLongestHonoured = std::chrono::hours(24);

// The whole text must be consumed, so "12x" fails; from_chars skips no leading space, so " 6"
// fails too.
bool ReadNumber(std::string_view text, int& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// IMF-fixdate, the form every sender must use: "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<DateTime> ParseHttpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length check comes first because it makes the fixed offsets used below valid.
  if (text.size() != 29 || text[3] != ',' || text.substr(25) != " GMT") return std::nullopt;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
  if (month == kMonths.end() || !ReadNumber(text.substr(5, 2), day) ||
      !ReadNumber(text.substr(12, 4), year) || !ReadNumber(text.substr(17, 2), hour) ||
      !ReadNumber(text.substr(20, 2), minute) || !ReadNumber(text.substr(23, 2), second))
    return std::nullopt;
  return DateTime::FromParts(year, static_cast<int>(month - kMonths.begin()) + 1, day, hour, minute,
                             second, 0, DateTimeKind::Utc);
}

}  // namespace

RetrySchedule::RetrySchedule(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : first_(first), longest_(std::max(first, longest)), next_(first) {}

std::chrono::milliseconds RetrySchedule::NextWait(
    std::optional<std::chrono::milliseconds> serviceAsked) {
  const auto wait = next_;
  // Doubles even when the service's wait is used. With 5 s and 1 h the waits run 5, 10, 20 up to
  // 2560 s, then stay at 3600 s.
  next_ = std::min(next_ * 2, longest_);
  if (serviceAsked && *serviceAsked > wait) return std::min(*serviceAsked, kLongestHonoured);
  return wait;
}

std::optional<std::chrono::milliseconds> RetrySchedule::ParseRetryAfter(std::string_view value,
                                                                        const DateTime& now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error == std::errc() && end == value.data() + value.size() && !value.empty()) {
    if (seconds < 0) return std::nullopt;
    // Capped before the multiplication, so a huge number of seconds cannot overflow.
    return std::chrono::milliseconds(std::min<std::int64_t>(seconds, 366LL * 86400) * 1000);
  }
  const auto at = ParseHttpDate(value);
  if (!at) return std::nullopt;
  const auto ticks = at->Ticks - now.ToUtc().Ticks;
  // A tick is 100 ns, so a date 30 s ahead is 300,000,000 ticks and gives 30,000 ms; a past date
  // gives zero.
  return std::chrono::milliseconds(std::max<std::int64_t>(ticks, 0) / 10'000);
}

}  // namespace quenvira::detail
