#include "core/decimal.h"

#include <algorithm>
#include <limits>

namespace quenvira {
namespace {

using U128 = Decimal::Mantissa128;

constexpr int kMaxScale = 28;
constexpr std::size_t kMaxDigits = 29;  // 2^96 - 1 has 29 decimal digits
constexpr U128 kMantissaLimit = U128{1} << 96;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

U128 Pow10(int n) {
  U128 result = 1;
  for (int i = 0; i < n; ++i)
    result *= 10;
  return result;
}

}  // namespace

Decimal Decimal::FromInt(std::int64_t value) {
  Decimal d;
  d.negative_ = value < 0;
  // Through unsigned arithmetic so that INT64_MIN has a magnitude.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) magnitude = ~magnitude + 1;
  d.mantissa_ = magnitude;
  return d;
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    ++pos;
  }

  // Significant digits of integer and fraction part together, leading zeros dropped.
  std::string digits;
  const std::size_t intStart = pos;
  while (pos < text.size() && IsDigit(text[pos]))
    ++pos;
  const std::size_t intLength = pos - intStart;
  if (intLength == 0) return std::nullopt;
  if (intLength > 1 && text[intStart] == '0') return std::nullopt;  // JSON allows no leading zero
  digits.append(text.substr(intStart, intLength));

  std::int64_t fractionLength = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t fracStart = pos;
    while (pos < text.size() && IsDigit(text[pos]))
      ++pos;
    fractionLength = static_cast<std::int64_t>(pos - fracStart);
    if (fractionLength == 0) return std::nullopt;
    digits.append(text.substr(fracStart, pos - fracStart));
  }

  std::int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool expNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      expNegative = text[pos] == '-';
      ++pos;
    }
    const std::size_t expStart = pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Saturate: any exponent this large is out of range anyway.
      exponent = std::min<std::int64_t>(exponent * 10 + (text[pos] - '0'), 1'000'000);
      ++pos;
    }
    if (pos == expStart) return std::nullopt;
    if (expNegative) exponent = -exponent;
  }
  if (pos != text.size()) return std::nullopt;

  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  std::int64_t scale = fractionLength - exponent;

  if (digits.empty()) {
    // Zero: keep the written scale where it is representable.
    Decimal zero;
    zero.negative_ = negative;
    zero.scale_ = static_cast<std::uint8_t>(std::clamp<std::int64_t>(scale, 0, kMaxScale));
    return zero;
  }
  if (scale < 0) {
    if (digits.size() + static_cast<std::size_t>(-scale) > kMaxDigits) return std::nullopt;
    digits.append(static_cast<std::size_t>(-scale), '0');
    scale = 0;
  } else if (scale > kMaxScale) {
    // Only trailing zeros may be given up, so the value stays exact.
    const std::int64_t excess = scale - kMaxScale;
    const std::size_t lastNonZero = digits.find_last_not_of('0');
    const auto trailingZeros = static_cast<std::int64_t>(digits.size() - 1 - lastNonZero);
    if (trailingZeros < excess) return std::nullopt;
    digits.resize(digits.size() - static_cast<std::size_t>(excess));
    scale = kMaxScale;
  }
  if (digits.size() > kMaxDigits) return std::nullopt;

  U128 mantissa = 0;
  for (char c : digits)
    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
  if (mantissa >= kMantissaLimit) return std::nullopt;

  Decimal d;
  d.mantissa_ = mantissa;
  d.scale_ = static_cast<std::uint8_t>(scale);
  d.negative_ = negative;
  return d;
}

std::string Decimal::ToString() const {
  // Digits from the right into a buffer: at most 29 of the mantissa, or scale + 1 with padding.
  char buffer[64];
  char* const end = buffer + sizeof buffer;
  char* first = end;
  U128 m = mantissa_;
  // 128-bit division is a library call; most values fit 64 bits and take the cheap loop at once.
  while (m > std::numeric_limits<std::uint64_t>::max()) {
    *--first = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  }
  auto small = static_cast<std::uint64_t>(m);
  do {
    *--first = static_cast<char>('0' + static_cast<int>(small % 10));
    small /= 10;
  } while (small != 0);
  while (end - first < scale_ + 1)
    *--first = '0';

  std::string out;
  out.reserve(static_cast<std::size_t>(end - first) + 2);
  if (IsNegative()) out.push_back('-');
  char* const point = end - scale_;
  out.append(first, point);
  if (scale_ > 0) {
    out.push_back('.');
    out.append(point, end);
  }
  return out;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const bool aNeg = a.IsNegative();
  const bool bNeg = b.IsNegative();
  if (aNeg != bNeg) return aNeg ? std::strong_ordering::less : std::strong_ordering::greater;

  // Magnitudes compared as integer part, then fraction brought to a common scale. Scaling the
  // whole mantissa could exceed 128 bits; a remainder below 10^28 cannot.
  const U128 aDiv = Pow10(a.scale_);
  const U128 bDiv = Pow10(b.scale_);
  std::strong_ordering magnitude = (a.mantissa_ / aDiv) <=> (b.mantissa_ / bDiv);
  if (magnitude == 0) {
    const int common = std::max(a.scale_, b.scale_);
    const U128 aFrac = (a.mantissa_ % aDiv) * Pow10(common - a.scale_);
    const U128 bFrac = (b.mantissa_ % bDiv) * Pow10(common - b.scale_);
    magnitude = aFrac <=> bFrac;
  }
  if (aNeg) return 0 <=> magnitude;
  return magnitude;
}

}  // namespace quenvira
