#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/http_client.h"

namespace quenvira::detail {

// The cookies that services set, kept in memory for one client's life, for a transport without a
// cookie engine of its own that does what curl's does: a cookie is replaced by name, host and
// path, removed by an expiry in the past (Max-Age or Expires), sent only where its path and
// Secure flag allow. Safe for concurrent use.
//
// Stricter than a browser, as the cookies come from one service: every cookie is host-only (sent
// back only to the host that set it; a Domain attribute may name that host or a parent of it, but
// widens nothing), its name and value are cookie-octets (transport/cookie_rules.h), and the bounds
// there hold: per host, in all, per cookie, per answer, and for an expiry.
class SessionCookies {
 public:
  using Clock = std::chrono::system_clock;

  // The Cookie header's value for a request to `url`; empty when no cookie applies.
  std::string HeaderFor(std::string_view url, Clock::time_point now = Clock::now());
  // Takes the Set-Cookie headers of an answer to a request to `url`.
  void Store(std::string_view url, const HttpHeaders& answerHeaders,
             Clock::time_point now = Clock::now());
  // How many cookies are kept, expired ones included until the next Store or HeaderFor.
  std::size_t Size();

 private:
  struct Cookie {
    std::string Name;
    std::string Value;
    std::string Host;  // lower case, IPv6 in brackets
    std::string Path;
    bool Secure = false;
    std::optional<Clock::time_point> Expires;
    std::uint64_t Created = 0;  // orders the header: RFC 6265 keeps it when a cookie is replaced
    std::uint64_t Set = 0;      // the latest setting: the least recent goes first past a bound
  };
  void StoreOne(std::string_view url, std::string_view line, Clock::time_point now);
  void Keep(Cookie cookie);

  std::mutex lock_;
  std::vector<Cookie> cookies_;
  std::uint64_t next_ = 0;
};

}  // namespace quenvira::detail
