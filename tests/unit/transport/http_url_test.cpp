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

// What a backend is handed: the parts the origin check compares, or nothing when URL readers
// could disagree on where the text leads.
TEST(HttpUrl, AUrlIsReadOnceIntoThePartsABackendConnectsTo) {
  struct Case {
    const char* url;
    const char* origin;  // "" = refused
    const char* target;
    const char* userInfo;
  } cases[] = {
      {"http://127.0.0.1:8080/api/x?y=1#f", "http://127.0.0.1:8080", "/api/x?y=1", ""},
      {"https://Svc.Example", "https://svc.example:443", "/", ""},
      {"http://h:1?q=a@b/c", "", "", ""},  // WinHTTP: user-info "h:1?q=a", host "b"
      {"http://h:1/p?q=a@b", "http://h:1", "/p?q=a@b", ""},
      {"http://svc:pw@h/", "http://h:80", "/", "svc:pw"},
      {"http://%73vc:p%40w@h/", "http://h:80", "/", "%73vc:p%40w"},
      {"http://x@127.0.0.2:9@127.0.0.1:8/z", "", "", ""},  // first '@' or last '@'?
      {"http://127.0.0.1:8?@127.0.0.2:9", "", "", ""},
      {"http://127.0.0.1:8\\@127.0.0.2:9/", "", "", ""},
      {"http://127.0.0.1\\.evil/", "", "", ""},
      {"http://h /", "", "", ""},
      {"http://h/a b", "", "", ""},
      {"http://h/a\r\nX: 1", "", "", ""},
      {"http://ho%73t/", "", "", ""},  // decoded by some readers only
      {"http://h!$&'()*+,;=/", "", "", ""},
      {"http://h\xC3\xA9/", "", "", ""},
      {"http://h/\xC3\xA9?\xC3\xA9", "http://h:80", "/%C3%A9?%C3%A9", ""},
      {"http://[::1]:9/p", "http://[::1]:9", "/p", ""},
      {"http://[fe80::1%25eth0]/", "", "", ""},
      {"http://[::1/", "", "", ""},
      {"http://h:0/", "", "", ""},
      {"http://h:65536/", "", "", ""},
      {"http://h:/", "http://h:80", "/", ""},
      {"http://a:1:2/", "", "", ""},
      {"http:h/", "", "", ""},
      {"ftp://h/", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = ParseHttpUrl(c.url);
    ASSERT_EQ(url.has_value(), *c.origin != '\0');
    EXPECT_EQ(OriginOf(c.url), c.origin);
    if (!url) continue;
    EXPECT_EQ(url->Origin(), c.origin);
    EXPECT_EQ(url->Target(), c.target);
    EXPECT_EQ(url->UserInfo, c.userInfo);
    // The text handed to a reader of its own reads back to the same parts.
    const auto again = ParseHttpUrl(url->Text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Origin(), url->Origin());
    EXPECT_EQ(again->Target(), url->Target());
    EXPECT_EQ(again->UserInfo, url->UserInfo);
  }
}

TEST(HttpUrl, ARedirectTargetWithUserInfoOrTwoReadingsIsRecognised) {
  struct Case {
    const char* location;
    bool refused;
  } cases[] = {
      {"http://x@127.0.0.2:9@127.0.0.1:8/z", true},
      {"http://127.0.0.1:8?@127.0.0.2:9", true},
      {"http://user:pw@127.0.0.1:8/", true},
      {"//user@other/", true},
      {"http:\\\\other/", true},
      {"/a\\b", true},
      {"/landed ok", true},
      {"http://127.0.0.1:8/z?a@b", false},
      {"/z@here", false},
      {"next", false},
      {"?q=@", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(HasOwnUserInfoOrIsAmbiguous(c.location), c.refused);
  }
}

TEST(HttpUrl, UserInfoIsMaskedWhereverAUrlAppearsInAText) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"SDK initialized. Endpoint: http://svc:SECRETPW@h:1/api",
       "SDK initialized. Endpoint: http://****@h:1/api"},
      {"'https://a:b@h' and 'http://c@k/x'", "'https://****@h' and 'http://****@k/x'"},
      {"http://x@127.0.0.2:9@127.0.0.1:8/z", "http://****@127.0.0.1:8/z"},
      {"http://h:1?q=PW@b/c", "http://****@b/c"},
      {"http://svc\\:PW@h/", "http://****@h/"},
      {"http://h/path@not-user-info", "http://h/path@not-user-info"},
      {"no url here: a@b", "no url here: a@b"},
      {"http://@h/", "http://@h/"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MaskUrlUserInfo(c.text), c.masked);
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
