#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenvira {

// Re-encodes bytes as valid UTF-8: every invalid or truncated sequence (overlong forms, surrogates,
// code points beyond U+10FFFF) becomes U+FFFD. Valid input comes back unchanged.
std::string DecodeUtf8Lossy(std::string_view bytes);
// Whether DecodeUtf8Lossy would give the bytes back unchanged; reads in place, copies nothing.
bool IsValidUtf8(std::string_view bytes);
// Decodes the character that starts at text[pos] and moves pos past it. An ill-formed sequence
// gives U+FFFD and consumes its longest valid beginning (at least one byte), so each bad part
// becomes one replacement, the same rule as DecodeUtf8Lossy's.
char32_t DecodeUtf8At(std::string_view text, std::size_t& pos);
// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);
// UTF-16 and UTF-32 bytes (no byte-order mark) as UTF-8: unpaired surrogates and values beyond
// U+10FFFF become U+FFFD; a trailing partial unit is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
std::string Utf32ToUtf8(std::string_view bytes, bool bigEndian);

// White space as the library's trimming and blank tests understand it (ASCII and Unicode spaces).
bool IsNullOrWhiteSpace(std::string_view text);
std::string Trim(std::string_view text);
std::string_view TrimView(std::string_view text);  // the part of `text` Trim copies
// ASCII-only letter-case folding for comparisons of names and codes.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

}  // namespace quenvira
