#include "amount.h"

#include <algorithm>

namespace quenvira::standin::detail {
namespace {
constexpr int kMaxScale = 18;
}

std::optional<Amount> Amount::Parse(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  Amount result;
  bool any_digit = false;
  bool in_fraction = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '.' && !in_fraction) {
      in_fraction = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any_digit = true;
    if (__builtin_mul_overflow(result.Units, 10, &result.Units) ||
        __builtin_add_overflow(result.Units, c - '0', &result.Units))
      return std::nullopt;
    if (in_fraction && ++result.Scale > kMaxScale) return std::nullopt;
  }
  if (!any_digit) return std::nullopt;
  if (negative) result.Units = -result.Units;
  return result;
}

std::string Amount::ToString() const {
  const bool negative = Units < 0;
  // Units fits in int64, so its magnitude fits in uint64 even for the smallest value.
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(Units) : static_cast<std::uint64_t>(Units);
  std::string digits = std::to_string(magnitude);
  if (Scale > 0) {
    if (digits.size() <= static_cast<std::size_t>(Scale))
      digits.insert(0, static_cast<std::size_t>(Scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(Scale), ".");
  }
  return negative ? "-" + digits : digits;
}

std::optional<Amount> Amount::Rescaled(int scale) const {
  Amount result = *this;
  while (result.Scale < scale) {
    if (__builtin_mul_overflow(result.Units, 10, &result.Units)) return std::nullopt;
    ++result.Scale;
  }
  return result;
}

std::optional<Amount> Amount::Times(std::int64_t factor) const {
  Amount result = *this;
  if (__builtin_mul_overflow(Units, factor, &result.Units)) return std::nullopt;
  return result;
}

std::optional<Amount> Subtract(const Amount& a, const Amount& b) {
  const int scale = std::max(a.Scale, b.Scale);
  auto x = a.Rescaled(scale);
  auto y = b.Rescaled(scale);
  if (!x || !y) return std::nullopt;
  Amount result{0, scale};
  if (__builtin_sub_overflow(x->Units, y->Units, &result.Units)) return std::nullopt;
  return result;
}

int Compare(const Amount& a, const Amount& b) {
  const int scale = std::max(a.Scale, b.Scale);
  auto x = a.Rescaled(scale);
  auto y = b.Rescaled(scale);
  if (x && y) return x->Units < y->Units ? -1 : (x->Units > y->Units ? 1 : 0);
  // One side overflowed when rescaled, so it is the larger in magnitude.
  const Amount& big = x ? b : a;
  const int sign = big.Units < 0 ? -1 : 1;
  return x ? -sign : sign;
}

}  // namespace quenvira::standin::detail
