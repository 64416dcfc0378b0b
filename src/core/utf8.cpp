#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace quenvira {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether the eight bytes from `at` are all there and all ASCII.
bool AsciiWordAt(std::string_view bytes, std::size_t at) {
  if (at + 8 > bytes.size()) return false;
  std::uint64_t word;
  std::memcpy(&word, bytes.data() + at, 8);
  return (word & 0x8080808080808080ull) == 0;
}

// Allowed range of the second byte after a lead byte; later bytes are always 80..BF.
struct LeadInfo {
  int Length;  // 0: never valid as a lead
  std::uint8_t SecondLow;
  std::uint8_t SecondHigh;
};

LeadInfo Lead(std::uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};  // continuation bytes and overlong two-byte leads
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};  // no overlong three-byte forms
  if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};  // no overlong four-byte forms
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing beyond U+10FFFF
  return {0, 0, 0};
}

bool IsAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Byte length of the white-space character that starts at `pos`, or 0.
std::size_t SpaceAt(std::string_view s, std::size_t pos) {
  const std::size_t left = s.size() - pos;
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[pos + i]); };
  if (IsAsciiSpace(s[pos])) return 1;
  if (b(0) < 0x80) return 0;
  if (left >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (left < 3) return 0;
  if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (b(0) == 0xE2 && b(1) == 0x80) {
    const std::uint8_t c = b(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
  }
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of a white-space character that ends right before `end`, or 0.
std::size_t SpaceEndingAt(std::string_view s, std::size_t end) {
  for (std::size_t length = 1; length <= 3 && length <= end; ++length)
    if (SpaceAt(s.substr(0, end), end - length) == length) return length;
  return 0;
}

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

std::string_view detail::TrimViewScan(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = SpaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Every white-space character ends in an ASCII space or a byte from 80 up: any other ASCII
    // byte ends the text as it stands.
    const auto last = static_cast<std::uint8_t>(text[end - 1]);
    if (last < 0x80 && !IsAsciiSpace(text[end - 1])) break;
    const std::size_t n = SpaceEndingAt(text.substr(begin), end - begin);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

char32_t DecodeUtf8At(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  const LeadInfo info = Lead(lead);
  if (info.Length == 1) {
    ++pos;
    return lead;
  }
  if (info.Length == 0) {
    ++pos;
    return 0xFFFD;
  }
  // Take bytes while they continue a valid sequence; a break ends the maximal subpart, which
  // becomes one U+FFFD, and the breaking byte is read again as a new start.
  const auto length = static_cast<std::size_t>(info.Length);
  char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  std::size_t taken = 1;
  while (taken < length && pos + taken < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[pos + taken]);
    const std::uint8_t low = taken == 1 ? info.SecondLow : 0x80;
    const std::uint8_t high = taken == 1 ? info.SecondHigh : 0xBF;
    if (b < low || b > high) break;
    cp = (cp << 6) | (b & 0x3F);
    ++taken;
  }
  pos += taken;
  return taken == length ? cp : 0xFFFD;
}

std::string DecodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Valid text is appended in runs: bytes[kept, i) are still to be copied as they stand.
  std::size_t kept = 0, i = 0;
  while (i < bytes.size()) {
    if (AsciiWordAt(bytes, i)) {
      i += 8;
      continue;
    }
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // A U+FFFD that was in the input is written the same way as one that replaces a fault.
    if (DecodeUtf8At(bytes, i) == 0xFFFD) {
      out.append(bytes.substr(kept, start - kept));
      out += kReplacement;
      kept = i;
    }
  }
  out.append(bytes.substr(kept));
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto unit = [&](std::size_t at) {
      auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
      return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf32ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      auto byte = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
      cp = (cp << 8) | byte;
    }
    AppendUtf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp);
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Thirty-two, then eight ASCII bytes at a time: the common case of a JSON argument.
    if (i + 32 <= bytes.size()) {
      std::uint64_t words[4];
      std::memcpy(words, bytes.data() + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
        i += 32;
        continue;
      }
    }
    if (AsciiWordAt(bytes, i)) {
      i += 8;
      continue;
    }
    const LeadInfo info = Lead(static_cast<std::uint8_t>(bytes[i]));
    if (info.Length == 0) return false;
    if (info.Length == 1) {
      ++i;
      continue;
    }
    const auto length = static_cast<std::size_t>(info.Length);
    if (i + length > bytes.size()) return false;
    const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
    if (second < info.SecondLow || second > info.SecondHigh) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto b = static_cast<std::uint8_t>(bytes[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

bool IsNullOrWhiteSpace(std::string_view text) {
  return TrimView(text).empty();
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace quenvira
