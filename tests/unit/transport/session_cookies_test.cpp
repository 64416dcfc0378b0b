#include "transport/winhttp/session_cookies.h"

#include <gtest/gtest.h>

namespace quenvira::detail {
namespace {

using namespace std::chrono_literals;
using Clock = SessionCookies::Clock;

HttpHeaders SetCookie(std::string line) {
  return {{"Content-Type", "text/plain"}, {"set-cookie", std::move(line)}};
}

TEST(SessionCookies, CookiesGoOnlyWhereTheirDomainPathAndSecureFlagAllow) {
  SessionCookies jar;
  jar.Store("https://svc.example/api/sdk/logs", SetCookie("plain=1"));  // path /api/sdk
  jar.Store("https://svc.example/api/x", SetCookie("root=2; Path=/"));
  jar.Store("https://svc.example/", SetCookie("wide=3; Domain=.Example; Path=/"));
  jar.Store("https://svc.example/", SetCookie("safe=4; Secure; Path=/"));
  jar.Store("https://svc.example/", SetCookie("foreign=5; Domain=other.example"));  // refused
  jar.Store("https://svc.example/", SetCookie("noequals"));                         // refused
  struct Case {
    const char* url;
    const char* header;
  } cases[] = {
      {"https://svc.example/api/sdk/logs?x=1", "plain=1; root=2; wide=3; safe=4"},
      {"https://svc.example/api/sdkother", "root=2; wide=3; safe=4"},
      {"http://svc.example/", "root=2; wide=3"},
      {"https://sub.svc.example/", "wide=3"},  // the others were host-only
      {"https://example/", "wide=3"},
      {"https://other.example/", "wide=3"},
      {"https://notexample/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(jar.HeaderFor(c.url), c.header);
  }
}

TEST(SessionCookies, ACookieIsReplacedByNameDomainAndPathAndRemovedByAPastExpiry) {
  const auto now = Clock::now();
  SessionCookies jar;
  const std::string url = "http://127.0.0.1:8080/set";
  for (const char* line : {"a=1; Path=/", "b=2; Path=/", "c=3; Path=/; Max-Age=60",
                           "d=4; Path=/; Expires=Wed, 21 Oct 2099 07:28:00 GMT"})
    jar.Store(url, SetCookie(line), now);
  EXPECT_EQ(jar.HeaderFor(url, now), "a=1; b=2; c=3; d=4");

  jar.Store(url, SetCookie("a=9; Path=/"), now);  // keeps its place
  jar.Store(url, SetCookie("b=; Path=/; Max-Age=0"), now);
  jar.Store(url, SetCookie("d=x; Path=/; Expires=Thu, 01-Jan-1970 00:00:01 GMT"), now);
  jar.Store(url, SetCookie("a=other; Path=/elsewhere"), now);  // a cookie of its own
  EXPECT_EQ(jar.HeaderFor(url, now), "a=9; c=3");
  EXPECT_EQ(jar.HeaderFor(url, now + 61s), "a=9");
  EXPECT_EQ(jar.HeaderFor("http://127.0.0.2:8080/", now), "");  // an address is matched exactly
}

}  // namespace
}  // namespace quenvira::detail
