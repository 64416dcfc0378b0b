// A service (or whoever answers in its place) that redirects elsewhere, answers without end,
// sends more than any real answer or less than it announced: the client neither leaks a key nor
// exhausts the host, and a broken answer is a broken transfer.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "raw_http_server.h"
#include "stand_in_service.h"
#include "transport/http_client.h"

namespace quenvira {
namespace {

using namespace std::chrono_literals;
using detail::HttpClient;
using detail::HttpError;
using detail::HttpRequest;
using standin::ScriptedAnswer;

constexpr char kApiKey[] = "app-key-0123456789";

bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}
constexpr char kAccountKey[] = "CUST-SECRET-4242";

class HostileAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    home.Start({});
    other.Start({});
  }
  // A request as the managers build them: both keys in headers; a debit names the account key
  // in its body too.
  HttpRequest Keyed(const std::string& method) {
    HttpRequest request;
    request.Method = method;
    request.Url = home.BaseUrl() + (method == "GET" ? "/meter/balance" : "/meter/consume");
    request.Headers = {{"X-API-KEY", kApiKey}, {"X-License-Key", kAccountKey}};
    if (method == "POST")
      request.SetContent({std::string(R"({"licenseKey":")") + kAccountKey + R"(","feature":"f"})",
                          "application/json; charset=utf-8"});
    return request;
  }
  standin::StandInService home;
  standin::StandInService other;
};

TEST_F(HostileAnswers, NoPartOfAKeyFollowsARedirectToAnotherOrigin) {
  struct Case {
    const char* method;
    int status;
    bool followed;  // a GET goes on without its keys; a request with a body ends as a failure
  };
  const Case cases[] = {{"GET", 301, true},   {"GET", 302, true},   {"GET", 303, true},
                        {"GET", 307, true},   {"GET", 308, true},   {"POST", 301, false},
                        {"POST", 302, false}, {"POST", 303, false}, {"POST", 307, false},
                        {"POST", 308, false}};
  HttpClient client({});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
    other.ClearRequests();
    const std::string path =
        c.method == std::string("GET") ? "/api/meter/balance" : "/api/meter/consume";
    home.Script(path, ScriptedAnswer::Redirect(c.status, other.BaseUrl() + "/landed?x=1"));
    if (c.followed) {
      EXPECT_EQ(client.Send(Keyed(c.method)).Status, 404);  // the other origin's own answer
      ASSERT_EQ(other.Requests().size(), 1u);
    } else {
      EXPECT_THROW(client.Send(Keyed(c.method)), HttpError);
      EXPECT_TRUE(other.Requests().empty());
    }
    for (const auto& received : other.Requests()) {
      std::string everything = received.Path + "?" + received.Query + "\n" + received.Body;
      for (const auto& [name, value] : received.Headers)
        everything += "\n" + name + ": " + value;
      EXPECT_EQ(everything.find(kApiKey), std::string::npos) << everything;
      EXPECT_EQ(everything.find(kAccountKey), std::string::npos) << everything;
      EXPECT_EQ(everything.find("CUST-SECRET"), std::string::npos) << everything;
    }
  }
}

TEST_F(HostileAnswers, ARedirectWithinTheOriginStillKeepsThePostAndItsKeys) {
  home.Script("/api/meter/consume", ScriptedAnswer::Redirect(307, "/api/meter/consume"));
  HttpClient client({});
  EXPECT_EQ(client.Send(Keyed("POST")).Status, 400);  // the stand-in's verdict on the debit
  const auto received = home.RequestsTo("/api/meter/consume");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].Method, "POST");
  EXPECT_EQ(received[1].Body, received[0].Body);
  EXPECT_EQ(received[1].Header("X-API-KEY"), kApiKey);
}

TEST_F(HostileAnswers, AnAnswerBodyIsReadOnlyUpToTheLimit) {
  HttpClient client({});
  HttpRequest get = Keyed("GET");
  // Announced with its length, and sent chunked without one: both end as a failure.
  home.Script("/api/meter/balance", ScriptedAnswer::Large(detail::kMaxResponseBodyBytes + 1));
  EXPECT_THROW(client.Send(get), HttpError);
  home.Script("/api/meter/balance", ScriptedAnswer::Endless(0ms));
  try {
    client.Send(get);
    ADD_FAILURE() << "an endless answer was accepted";
  } catch (const HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("larger than"), std::string::npos) << error.what();
  }
  // An answer of exactly the limit is still read whole.
  home.Script("/api/meter/balance", ScriptedAnswer::Large(detail::kMaxResponseBodyBytes));
  EXPECT_EQ(client.Send(get).Body.size(), detail::kMaxResponseBodyBytes);
}

TEST_F(HostileAnswers, ASlowEndlessAnswerEndsWithTheTimeout) {
  detail::HttpClientOptions options;
  options.Timeout = 700ms;
  HttpClient client(options);
  home.Script("/api/meter/balance", ScriptedAnswer::Endless(20ms));
  try {
    client.Send(Keyed("GET"));
    ADD_FAILURE() << "an endless answer was accepted";
  } catch (const HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
  }
}

// Under Wine an answer that closed before its announced length came back as a shorter body: a
// balance read then failed as an invalid answer instead of a passing network failure.
TEST(CutAnswers, ABodyThatEndsBeforeItsFramingSaysIsANetworkFailure) {
  struct Case {
    const char* name;
    std::string bytes;
    bool fails;
    bool chunked = false;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":{\"bal", true},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"dat\r\n", true,
       true},
      {"chunked, cut in a chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n{\"data\":", true, true},
      {"whole, by length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", false},
      {"whole, chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", false},
      {"whole, to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wine's WinHTTP ends a chunked body cut short as if it were whole, and nothing in its
    // interface shows the cut: that case is not checked under Wine.
    if (c.chunked && UnderWine()) continue;
    test::RawHttpServer server(test::RawHttpServer::RawAnswer{c.bytes});
    HttpClient client({});
    HttpRequest request;
    request.Url = server.Url("/api/meter/balance");
    if (c.fails)
      EXPECT_THROW(client.Send(request), HttpError);
    else
      EXPECT_EQ(client.Send(request).Body, "{}");
  }
}

}  // namespace
}  // namespace quenvira
