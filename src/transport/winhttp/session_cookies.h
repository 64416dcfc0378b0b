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
// cookie engine of its own that does what curl's does: a cookie is replaced by name, domain and
// path, removed by an expiry in the past (Max-Age or Expires), sent only where its domain, path and
// Secure flag allow. Safe for concurrent use.
class SessionCookies {
 public:
  using Clock = std::chrono::system_clock;

  // The Cookie header's value for a request to `url`; empty when no cookie applies.
  std::string HeaderFor(std::string_view url, Clock::time_point now = Clock::now());
  // Takes the Set-Cookie headers of an answer to a request to `url`.
  void Store(std::string_view url, const HttpHeaders& answerHeaders,
             Clock::time_point now = Clock::now());

 private:
  struct Cookie {
    std::string Name;
    std::string Value;
    std::string Domain;  // lower case, no leading dot
    bool HostOnly = true;
    std::string Path;
    bool Secure = false;
    std::optional<Clock::time_point> Expires;
    std::uint64_t Order = 0;  // when first set
  };
  void StoreOne(std::string_view url, std::string_view line, Clock::time_point now);

  std::mutex lock_;
  std::vector<Cookie> cookies_;
  std::uint64_t next_ = 0;
};

}  // namespace quenvira::detail
