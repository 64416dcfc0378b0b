/*
 * Makes, reads and prints 16-byte identifiers. Parsing and printing walk the bytes in the same
 * order, with hyphens before bytes 4, 6, 8 and 10, so printed text of either form parses back to
 * an equal value. Random values get their version and variant bits last, over whichever source
 * filled them.
 */
#include "core/guid.h"

#include <random>

#include "platform/crypto.h"

namespace quenvira {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex(const Guid& g, bool hyphens) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < g.Bytes.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
    out.push_back(kHexDigits[g.Bytes[i] >> 4]);
    out.push_back(kHexDigits[g.Bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

Guid Guid::NewRandom() {
  Guid g;
  if (!platform::FillRandom(g.Bytes)) {
    // The standard library's device is the fallback when the system's generator gives nothing.
    std::random_device device;
    for (auto& b : g.Bytes)
      b = static_cast<std::uint8_t>(device());
  }
  g.Bytes[6] = static_cast<std::uint8_t>((g.Bytes[6] & 0x0F) | 0x40);  // version 4
  // Byte 8 ends up in 80..BF (FF becomes BF), so its first digit is 8, 9, a or b.
  g.Bytes[8] = static_cast<std::uint8_t>((g.Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
  // Only the hyphenated form may be bracketed: 32 digits in braces make 34 characters, which the
  // length check below refuses.
  if (text.size() == 38 &&
      ((text.front() == '{' && text.back() == '}') || (text.front() == '(' && text.back() == ')')))
    text = text.substr(1, 36);
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;

  Guid g;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < g.Bytes.size(); ++i) {
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    // No read passes the end: 16 digit pairs fill 32 characters, and the 4 hyphens make 36.
    const int high = HexValue(text[pos]);
    const int low = HexValue(text[pos + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    g.Bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    pos += 2;
  }
  return g;
}

std::string Guid::ToString() const {
  return Hex(*this, true);
}
std::string Guid::ToCompactString() const {
  return Hex(*this, false);
}

bool Guid::IsEmpty() const {
  for (auto b : Bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace quenvira
