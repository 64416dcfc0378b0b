#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira {

// Exact base-10 amount: a 96-bit unsigned mantissa, a sign and a scale of 0..28.
// Value = (negative ? -1 : 1) * mantissa / 10^scale. The scale is kept, so 12.50 prints 12.50.
class Decimal {
 public:
  // The mantissa's type; __extension__ keeps -Wpedantic quiet about the 128-bit integer.
  __extension__ typedef unsigned __int128 Mantissa128;

  Decimal() = default;
  static Decimal FromInt(std::int64_t value);
  // Parses a JSON number's text (optional '-', digits, optional fraction, optional exponent).
  // Gives nullopt when the text is no number or the value is not exactly representable
  // (mantissa beyond 96 bits, scale beyond 28, 1e400).
  static std::optional<Decimal> Parse(std::string_view text);

  // Plain notation, never an exponent, keeping the scale; "-0" never appears.
  std::string ToString() const;
  int Scale() const { return scale_; }
  bool IsNegative() const { return negative_ && mantissa_ != 0; }

  // Numeric comparison: 1.5 == 1.50.
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

 private:
  Mantissa128 mantissa_ = 0;  // < 2^96
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace quenvira
