/*
 * Checks an amount's text without converting it: drops one leading minus, splits at the first dot
 * and tests both parts for ASCII digits.
 */
#include "native/plain_amount.h"

namespace quenvira::detail {
namespace {

bool Digits(std::string_view s) {
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

}  // namespace

bool PlainAmount(std::string_view s) {
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  if (!Digits(whole) || (whole.size() > 1 && whole.front() == '0')) return false;
  // A second dot falls into the fraction, so "1.2.3" fails here, as does "5." with its empty
  // fraction.
  if (dot != std::string_view::npos && !Digits(fraction)) return false;
  if (whole.size() + fraction.size() > 18) return false;
  // The sign is already gone from s: "-0.00" leaves "0.00" and is refused.
  if (negative && s.find_first_not_of("0.") == std::string_view::npos) return false;
  return true;
}

}  // namespace quenvira::detail
