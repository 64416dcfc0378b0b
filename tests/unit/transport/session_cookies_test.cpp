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
  jar.Store("https://svc.example/", SetCookie("wide=3; Domain=.Example; Path=/"));  // host-only
  jar.Store("https://svc.example/", SetCookie("safe=4; Secure; Path=/"));
  jar.Store("https://svc.example/", SetCookie("foreign=5; Domain=other.example"));  // refused
  jar.Store("https://svc.example/", SetCookie("noequals"));                         // refused
  struct Case {
    const char* url;
    const char* header;
  } cases[] = {
      {"https://svc.example/api/sdk/logs?x=1", "plain=1; root=2; wide=3; safe=4"},
      {"https://SVC.example:8443/api/sdk/logs", "plain=1; root=2; wide=3; safe=4"},
      {"https://svc.example/api/sdkother", "root=2; wide=3; safe=4"},
      {"http://svc.example/", "root=2; wide=3"},
      {"https://sub.svc.example/", ""},  // every cookie stays with the host that set it
      {"https://example/", ""},
      {"https://other.example/", ""},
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

// What a header line cannot carry, or RFC 6265 does not allow in a cookie, is not kept: the
// Cookie header holds cookie-octets only, and no answer can add a header line to a request.
TEST(SessionCookies, OnlyCookieOctetsAreKeptInANameOrValue) {
  struct Case {
    std::string line;
    const char* header;  // after "ok=1" was set
  } cases[] = {
      {"a=b\rX-Injected: yes", "ok=1"},
      {std::string("a=b\r\nX-Injected: yes"), "ok=1"},
      {"a=b\nX-Injected: yes", "ok=1"},
      {std::string("a=b\0c", 5), "ok=1"},
      {"a=b c", "ok=1"},
      {"a=b,c", "ok=1"},
      {"a=b\\c", "ok=1"},
      {"a=b\tc", "ok=1"},
      {"a=caf\xC3\xA9", "ok=1"},
      {"a\x01=b", "ok=1"},
      {"a b=c", "ok=1"},
      {"=b", "ok=1"},
      {"a=\"b\"", "ok=1; a=\"b\""},  // a quoted value is a value of its own
      {"a=", "ok=1; a="},
      {"a=x!#$%&'()*+-./:<=>?@[]^_`{|}~", "ok=1; a=x!#$%&'()*+-./:<=>?@[]^_`{|}~"},
      {"  a = b  ; Path=/", "ok=1; a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SessionCookies jar;
    jar.Store("http://svc.example/", SetCookie("ok=1"));
    jar.Store("http://svc.example/", SetCookie(c.line));
    EXPECT_EQ(jar.HeaderFor("http://svc.example/"), c.header);
  }
  SessionCookies jar;  // an existing cookie is not changed by a line that is refused
  jar.Store("http://svc.example/", SetCookie("a=1"));
  jar.Store("http://svc.example/", SetCookie("a=2\rX-Injected: yes"));
  EXPECT_EQ(jar.HeaderFor("http://svc.example/"), "a=1");
}

TEST(SessionCookies, ADomainAttributeWidensNothing) {
  SessionCookies jar;
  jar.Store("https://svc.com/", SetCookie("top=1; Domain=com; Path=/"));
  jar.Store("https://svc.example.com/", SetCookie("parent=2; Domain=.example.com; Path=/"));
  jar.Store("https://svc.example.com/", SetCookie("foreign=3; Domain=other.com; Path=/"));
  jar.Store("https://127.0.0.1/", SetCookie("address=4; Domain=0.0.1; Path=/"));
  struct Case {
    const char* url;
    const char* header;
  } cases[] = {
      {"https://svc.com/", "top=1"},
      {"https://other.com/", ""},
      {"https://com/", ""},
      {"https://svc.example.com/", "parent=2"},
      {"https://example.com/", ""},
      {"https://sub.svc.example.com/", ""},
      {"https://other.example.com/", ""},
      {"https://other.com/", ""},
      {"https://127.0.0.1/", ""},
      {"https://1.0.0.1/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(jar.HeaderFor(c.url), c.header);
  }
}

std::string Names(const std::string& header) {
  std::string names;
  for (std::size_t at = 0; at < header.size();) {
    const std::size_t end = std::min(header.find("; ", at), header.size());
    names += header.substr(at, header.find('=', at) - at) + " ";
    at = end + 2;
  }
  return names;
}

std::string Range(const char* prefix, int from, int to) {
  std::string names;
  for (int i = from; i < to; ++i)
    names += prefix + std::to_string(i) + " ";
  return names;
}

TEST(SessionCookies, TheBoundsHoldAndTheLeastRecentlySetGoesFirst) {
  const std::string url = "http://127.0.0.1:8080/";
  {
    SCOPED_TRACE("50 per host, in answers of one cookie each");
    SessionCookies jar;
    for (int i = 0; i < 60; ++i)
      jar.Store(url, SetCookie("c" + std::to_string(i) + "=1"));
    EXPECT_EQ(jar.Size(), 50u);
    EXPECT_EQ(Names(jar.HeaderFor(url)), Range("c", 10, 60));
    jar.Store(url, SetCookie("c10=2"));  // set again: now the most recent
    jar.Store(url, SetCookie("new=1"));
    EXPECT_EQ(Names(jar.HeaderFor(url)), Range("c", 10, 11) + Range("c", 12, 60) + "new ");
  }
  {
    SCOPED_TRACE("50 per answer, however many it carries");
    SessionCookies jar;
    HttpHeaders answer;
    for (int i = 0; i < 100000; ++i)
      answer.emplace_back("Set-Cookie", "c" + std::to_string(i) + "=" + std::string(20, 'v'));
    jar.Store(url, answer);
    EXPECT_EQ(jar.Size(), 50u);
    EXPECT_EQ(Names(jar.HeaderFor(url)), Range("c", 0, 50));
  }
  {
    SCOPED_TRACE("3000 in all");
    SessionCookies jar;
    for (int host = 0; host < 61; ++host) {
      HttpHeaders answer;
      for (int i = 0; i < 50; ++i)
        answer.emplace_back("Set-Cookie", "c" + std::to_string(i) + "=1");
      jar.Store("http://127.0.0." + std::to_string(host + 1) + "/", answer);
    }
    EXPECT_EQ(jar.Size(), 3000u);
    EXPECT_EQ(jar.HeaderFor("http://127.0.0.1/"), "");  // the first host's were set first
    EXPECT_EQ(Names(jar.HeaderFor("http://127.0.0.2/")), Range("c", 0, 50));
    EXPECT_EQ(Names(jar.HeaderFor("http://127.0.0.61/")), Range("c", 0, 50));
  }
  {
    SCOPED_TRACE("4096 bytes of name and value each");
    SessionCookies jar;
    jar.Store(url, SetCookie("big=" + std::string(4093, 'v')));
    jar.Store(url, SetCookie("bigger=" + std::string(4091, 'v')));
    EXPECT_EQ(Names(jar.HeaderFor(url)), "big ");
  }
}

TEST(SessionCookies, AFarExpiryIsCutTo400Days) {
  const auto now = Clock::now();
  const std::string url = "http://127.0.0.1:8080/";
  SessionCookies jar;
  jar.Store(url, SetCookie("year3000=1; Expires=Wed, 01 Jan 3000 00:00:00 GMT"), now);
  jar.Store(url, SetCookie("year9999=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT"), now);
  jar.Store(url, SetCookie("huge=1; Expires=01 Jan 2147483647 00:00:00 GMT"), now);
  jar.Store(url, SetCookie("maxage=1; Max-Age=9223372036854775807"), now);
  EXPECT_EQ(jar.HeaderFor(url, now), "year3000=1; year9999=1; huge=1; maxage=1");
  EXPECT_EQ(jar.HeaderFor(url, now + 399 * 24h), "year3000=1; year9999=1; huge=1; maxage=1");
  EXPECT_EQ(jar.HeaderFor(url, now + 401 * 24h), "");
}

TEST(SessionCookies, APastExpiryRemovesTheCookieEvenBeforeTheClocksRange) {
  const auto now = Clock::now();
  const std::string url = "http://127.0.0.1:8080/";
  SessionCookies jar;
  for (const char* name : {"y1676", "y1", "y2000"})
    jar.Store(url, SetCookie(std::string(name) + "=1"), now);
  jar.Store(url, SetCookie("y1676=1; Expires=Wed, 01 Jan 1676 00:00:00 GMT"), now);
  jar.Store(url, SetCookie("y1=1; Expires=Mon, 01 Jan 0001 00:00:00 GMT"), now);
  jar.Store(url, SetCookie("y2000=1; Expires=Sat, 01 Jan 2000 00:00:00 GMT"), now);
  jar.Store(url, SetCookie("kept=1"), now);
  // A year before 1601 is no date at all: that attribute is ignored.
  EXPECT_EQ(jar.HeaderFor(url, now), "y1=1; kept=1");
}

}  // namespace
}  // namespace quenvira::detail
