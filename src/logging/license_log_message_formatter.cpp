#include "logging/license_log_message_formatter.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "logging/log_text.h"

namespace quenvira {
namespace {

// Bounds index and width as composite formatting does; a larger number is a malformed template.
constexpr std::size_t kMaxNumber = 1'000'000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string PadDigits(std::string digits, std::size_t minimum) {
  if (digits.size() < minimum) digits.insert(0, minimum - digits.size(), '0');
  return digits;
}

std::string Hex(std::uint64_t value, bool upper, std::size_t minimum) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), alphabet[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return PadDigits(std::move(digits), minimum);
}

// The formats that mean something for integers: D<n> (at least n digits) and X<n> (hex).
// Any other format, and any format on another kind, leaves the invariant text.
std::string FormatArgument(const LogArg& arg, std::string_view format) {
  if (format.empty() || format.size() > 3) return arg.InvariantText();
  const char kind = format[0];
  if (kind != 'D' && kind != 'd' && kind != 'X' && kind != 'x') return arg.InvariantText();
  std::size_t minimum = 0;
  for (char c : format.substr(1)) {
    if (!IsDigit(c)) return arg.InvariantText();
    minimum = minimum * 10 + static_cast<std::size_t>(c - '0');
  }
  const auto& value = arg.Get();
  const bool hex = kind == 'X' || kind == 'x';
  const bool upper = kind == 'X';
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    if (hex) return Hex(static_cast<std::uint64_t>(*i), upper, minimum);
    const std::uint64_t magnitude =
        *i < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(*i) : static_cast<std::uint64_t>(*i);
    return (*i < 0 ? "-" : "") + PadDigits(std::to_string(magnitude), minimum);
  }
  if (const auto* u = std::get_if<std::uint64_t>(&value))
    return hex ? Hex(*u, upper, minimum) : PadDigits(std::to_string(*u), minimum);
  return arg.InvariantText();
}

// Reads a decimal number at `pos`; false when there is none or it is out of bounds.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t& number) {
  if (pos >= text.size() || !IsDigit(text[pos])) return false;
  number = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    number = number * 10 + static_cast<std::size_t>(text[pos] - '0');
    if (number >= kMaxNumber) return false;
    ++pos;
  }
  return true;
}

void SkipSpaces(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ')
    ++pos;
}

// Fills `text`; nullopt when it is malformed.
std::optional<std::string> Fill(std::string_view text, std::span<const LogArg> args) {
  std::string out;
  out.reserve(text.size() + 16 * args.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '}') {
      if (pos + 1 < text.size() && text[pos + 1] == '}') {
        out += '}';
        pos += 2;
        continue;
      }
      return std::nullopt;
    }
    if (c != '{') {
      out += c;
      ++pos;
      continue;
    }
    if (pos + 1 < text.size() && text[pos + 1] == '{') {
      out += '{';
      pos += 2;
      continue;
    }
    ++pos;
    std::size_t index = 0;
    if (!ReadNumber(text, pos, index) || index >= args.size()) return std::nullopt;
    SkipSpaces(text, pos);
    bool leftAlign = false;
    std::size_t width = 0;
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      SkipSpaces(text, pos);
      if (pos < text.size() && text[pos] == '-') {
        leftAlign = true;
        ++pos;
      }
      if (!ReadNumber(text, pos, width)) return std::nullopt;
      SkipSpaces(text, pos);
    }
    std::string_view format;
    if (pos < text.size() && text[pos] == ':') {
      const std::size_t start = ++pos;
      while (pos < text.size() && text[pos] != '}' && text[pos] != '{')
        ++pos;
      format = text.substr(start, pos - start);
    }
    if (pos >= text.size() || text[pos] != '}') return std::nullopt;
    ++pos;
    // Arguments carry outside text (the service's messages, the caller's values): bounded.
    std::string value = detail::OneLogLine(FormatArgument(args[index], format));
    if (value.size() < width) {
      const std::string padding(width - value.size(), ' ');
      value = leftAlign ? value + padding : padding + value;
    }
    out += value;
  }
  return out;
}

}  // namespace

std::string LicenseLogMessageFormatter::Format(std::optional<std::string_view> messageTemplate,
                                               std::span<const LogArg> args) {
  const std::string_view text = messageTemplate.value_or(std::string_view());
  if (args.empty()) return std::string(text);
  if (auto filled = Fill(text, args)) return std::move(*filled);
  std::string fallback(text);
  for (const LogArg& arg : args) {
    fallback += ' ';
    fallback += detail::OneLogLine(arg.InvariantText());
  }
  return fallback;
}

}  // namespace quenvira
