// The service's cookies through the system's transport (curl, or WinHTTP under Wine): what an
// answer sets cannot add a header line to a later request, stays with the host that set it, and
// stays within its bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_http_server.h"
#include "transport/http_client.h"

namespace quenvira {
namespace {

using detail::HttpClient;
using detail::HttpRequest;

// The Cookie header of a request head as it came, or "(none)".
std::string CookieHeaderOf(const std::string& head) {
  const std::size_t at = head.find("\r\nCookie: ");
  if (at == std::string::npos) return "(none)";
  const std::size_t start = at + 10;
  return head.substr(start, head.find("\r\n", start) - start);
}

int Get(HttpClient& client, const std::string& url) {
  HttpRequest request;
  request.Url = url;
  return client.Send(request).Status;
}

TEST(Cookies, ACookieValueCannotAddAHeaderLine) {
  test::ScriptedRawServer server({
      "HTTP/1.1 200 OK\r\n"
      "Set-Cookie: a=b\rX-Injected: yes\r\n"
      "Set-Cookie: ok=1",
      "HTTP/1.1 200 OK",
  });
  HttpClient client({});
  EXPECT_EQ(Get(client, server.Url("/set")), 200);
  EXPECT_EQ(Get(client, server.Url("/echo")), 200);
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 2u);
  const std::string& head = received[1];
  EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
  EXPECT_EQ(head.find('\r'), head.find("\r\n")) << "a bare CR in " << head;
  // curl ends a cookie at the CR (a=b), WinHTTP's engine refuses it whole; both keep ok=1.
  const std::string cookies = CookieHeaderOf(head);
  EXPECT_TRUE(cookies.starts_with("ok=1")) << head;
}

std::string Answer(const std::string& prefix, int count) {
  std::string head = "HTTP/1.1 200 OK";
  for (int i = 0; i < count; ++i)
    head += "\r\nSet-Cookie: " + prefix + std::to_string(i) + "=1; Path=/";
  return head;
}

std::vector<std::string> Names(const std::string& header) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < header.size();) {
    const std::size_t end = std::min(header.find("; ", at), header.size());
    names.push_back(header.substr(at, header.find('=', at) - at));
    at = end + 2;
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Cookies, AHostKeepsItsLatest50) {
  test::ScriptedRawServer server(
      {Answer("a", 50), Answer("b", 50), Answer("c", 50), "HTTP/1.1 200 OK"});
  HttpClient client({});
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Get(client, server.Url("/call" + std::to_string(i))), 200);
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 4u);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i)
    expected.push_back("c" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(CookieHeaderOf(received[3])), expected);
}

#ifndef _WIN32
// curl names *.localhost this machine; Wine's resolver does not.
TEST(Cookies, ADomainCookieStaysWithTheHostThatSetIt) {
  test::ScriptedRawServer server({
      "HTTP/1.1 200 OK\r\n"
      "Set-Cookie: wide=1; Domain=localhost; Path=/\r\n"
      "Set-Cookie: own=2; Path=/",
      "HTTP/1.1 200 OK",
  });
  HttpClient client({});
  EXPECT_EQ(Get(client, server.Url("/set", "localhost")), 200);
  EXPECT_EQ(Get(client, server.Url("/echo", "sub.localhost")), 200);
  EXPECT_EQ(Get(client, server.Url("/echo", "localhost")), 200);
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(CookieHeaderOf(received[1]), "(none)");
  EXPECT_EQ(Names(CookieHeaderOf(received[2])), (std::vector<std::string>{"own", "wide"}));
}
#endif

}  // namespace
}  // namespace quenvira
