#include <gtest/gtest.h>

#include "transport/http_url.h"

namespace quenvira::detail {
namespace {

TEST(HttpUrl, OriginsCompareSchemeHostAndPortOnly) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://Service.Example/api/x?y=1", "https://service.example:443"},
      {"http://service.example:8080", "http://service.example:8080"},
      {"HTTP://user:pw@host:80/p", "http://host:80"},
      {"http://[::1]:9/p", "http://[::1]:9"},
      {"http://host:0080/", "http://host:80"},
      {"https://host#frag", "https://host:443"},
      {"ftp://host/", ""},
      {"/relative", ""},
      {"http://host:99999/", ""},
      {"http://host:8a/", ""},
      {"http:///path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(OriginOf(c.url), c.origin);
  }
}

TEST(HttpUrl, LoopbackOriginsAreLocalhostThe127NetworkAndIpv6Loopback) {
  struct Case {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://localhost:5000/api", true},
      {"http://LOCALHOST/api", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.255.3.4/", true},
      {"http://[::1]:9/p", true},
      {"http://user@127.0.0.1/", true},
      {"http://128.0.0.1/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://127.0.0/", false},
      {"http://127.0.0.256/", false},
      {"http://localhost.example/", false},
      {"http://[::2]/", false},
      {"http://service.example/api", false},
      {"http://10.0.0.1/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsLoopbackOrigin(OriginOf(c.url)), c.loopback);
  }
  EXPECT_FALSE(IsLoopbackOrigin(""));
}

TEST(HttpUrl, RedirectTargetsAreReadAgainstTheRequestUrl) {
  const char* base = "http://h:1/api/meter/consume?x=1";
  struct Case {
    const char* location;
    const char* resolved;
  } cases[] = {
      {"https://other/to#f", "https://other/to"},   {"//other:2/to", "http://other:2/to"},
      {"/landed?a=b", "http://h:1/landed?a=b"},     {"balance", "http://h:1/api/meter/balance"},
      {"../x/./y", "http://h:1/api/x/y"},           {"../../../../up", "http://h:1/up"},
      {"?q=2", "http://h:1/api/meter/consume?q=2"}, {"http://h:1/a/../b", "http://h:1/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(ResolveUrl(base, c.location), c.resolved);
  }
  EXPECT_EQ(ResolveUrl("not a url", "/x"), "");
}

}  // namespace
}  // namespace quenvira::detail
