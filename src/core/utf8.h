#pragma once

#include <string>
#include <string_view>

namespace quenvira {

// Re-encodes bytes as valid UTF-8: every invalid or truncated sequence (overlong forms, surrogates,
// code points beyond U+10FFFF) becomes U+FFFD. Valid input comes back unchanged.
std::string DecodeUtf8Lossy(std::string_view bytes);
// Whether DecodeUtf8Lossy would give the bytes back unchanged; reads in place, copies nothing.
bool IsValidUtf8(std::string_view bytes);

// White space as the library's trimming and blank tests understand it (ASCII and Unicode spaces).
bool IsNullOrWhiteSpace(std::string_view text);
std::string Trim(std::string_view text);
// ASCII-only letter-case folding for comparisons of names and codes.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

}  // namespace quenvira
