#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira::standin::detail {

// An exact decimal amount: Units / 10^Scale. Enough for balances and prices of a test service.
struct Amount {
  std::int64_t Units = 0;
  int Scale = 0;

  // Plain notation only ("12.50", "-3", "0.125"); none for exponents, junk or overflow.
  static std::optional<Amount> Parse(std::string_view text);
  // Plain notation keeping the scale: 12.50 stays "12.50".
  std::string ToString() const;
  // The same value at a larger scale; none on overflow.
  std::optional<Amount> Rescaled(int scale) const;
  std::optional<Amount> Times(std::int64_t factor) const;
};

// Both operands at the larger of the two scales; none on overflow.
std::optional<Amount> Subtract(const Amount& a, const Amount& b);
// -1, 0 or 1; values that cannot share a scale compare by sign and magnitude of units.
int Compare(const Amount& a, const Amount& b);

}  // namespace quenvira::standin::detail
