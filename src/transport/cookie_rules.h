#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace quenvira::detail {

// What both backends keep of the service's cookies. The bounds are RFC 6265's minimums (section
// 6.1); past them the cookie set least recently goes first.
inline constexpr std::size_t kMaxCookiesPerHost = 50;
inline constexpr std::size_t kMaxCookies = 3000;
inline constexpr std::size_t kMaxCookieBytes = 4096;  // name and value together
// As curl does: the Set-Cookie lines of one answer past this many are ignored.
inline constexpr std::size_t kMaxCookiesPerAnswer = 50;
// A later expiry is cut to this, so that no date can overflow the clock.
inline constexpr std::chrono::seconds kMaxCookieLifetime{400LL * 86400};

// Whether a cookie may be kept: a name and a value of RFC 6265 cookie-octets only (the value may
// be in double quotes), the name not empty, both together at most kMaxCookieBytes. A Cookie header
// made of such cookies is one line of visible ASCII, with nothing a server could read as a
// separator of its own.
bool IsStorableCookie(std::string_view name, std::string_view value);

}  // namespace quenvira::detail
