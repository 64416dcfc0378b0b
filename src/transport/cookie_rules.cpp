#include "transport/cookie_rules.h"

namespace quenvira::detail {
namespace {

// cookie-octet: %x21 / %x23-2B / %x2D-3A / %x3C-5B / %x5D-7E. No blank, double quote, comma,
// semicolon, backslash or control character.
bool IsCookieOctet(unsigned char c) {
  return c >= 0x21 && c <= 0x7E && c != '"' && c != ',' && c != ';' && c != '\\';
}

bool AllCookieOctets(std::string_view text) {
  for (unsigned char c : text)
    if (!IsCookieOctet(c)) return false;
  return true;
}

}  // namespace

bool IsStorableCookie(std::string_view name, std::string_view value) {
  if (name.empty() || name.size() + value.size() > kMaxCookieBytes) return false;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return AllCookieOctets(name) && name.find('=') == std::string_view::npos &&
         AllCookieOctets(value);
}

}  // namespace quenvira::detail
