#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "core/errors.h"
#include "loopback_server.h"
#include "quenvira/quenvira.h"
#include "raw_http_server.h"
#include "stand_in_service.h"
#include "transport/http_client.h"
#include "transport/sdk_http_helper.h"

namespace quenvira {
namespace {

using namespace std::chrono_literals;
using detail::HttpClient;
using detail::HttpRequest;

// Holds handler calls until opened (at the latest when the test ends), so an answer can be late
// without a sleep that outlives the test.
class Gate {
 public:
  ~Gate() { Open(); }
  void Open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait(std::chrono::milliseconds atMost) {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, atMost, [&] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Handlers().Post("/api/sdk/logs", [](const httplib::Request& in, httplib::Response& out) {
      out.set_content(in.body, "text/plain");
    });
    server.Handlers().Get("/api/slow",
                          [this](const httplib::Request&, httplib::Response&) { gate.Wait(5s); });
    server.Handlers().Get("/api/quick", [](const httplib::Request&, httplib::Response& out) {
      out.set_content("{}", "application/json");
    });
    server.Handlers().Get("/api/late", [](const httplib::Request&, httplib::Response&) {
      std::this_thread::sleep_for(800ms);
    });
    server.Start();
  }
  // Before the server stops: it joins its handlers, and one may be waiting at the gate.
  void TearDown() override { gate.Open(); }
  HttpRequest Get(const std::string& path = "/meter/balance") {
    HttpRequest request;
    request.Url = server.Url("/api" + path);
    request.Headers.emplace_back("X-License-Key", "NOBODY");
    return request;
  }
  std::set<int> Ports() const {
    std::set<int> ports;
    for (const auto& r : server.Requests())
      ports.insert(r.RemotePort);
    return ports;
  }
  // Outlives the server: a handler it woke still takes the gate's lock on its way out.
  Gate gate;
  test::LoopbackServer server;
};

TEST_F(Transport, SequentialRequestsReuseOneConnection) {
  HttpClient client({});
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(client.Send(Get()).Status, 404);
  EXPECT_EQ(server.Requests().size(), 5u);
  EXPECT_EQ(Ports().size(), 1u);
}

TEST_F(Transport, ConcurrentRequestsUseAtMostOneConnectionEach) {
  HttpClient client({});
  constexpr int kThreads = 4;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] { client.Send(Get()); });
    for (auto& th : threads)
      th.join();
  }
  EXPECT_EQ(server.Requests().size(), 12u);
  EXPECT_LE(Ports().size(), static_cast<std::size_t>(kThreads));
}

TEST_F(Transport, PostCarriesBodyAndHeadersAndTheAnswerIsReadWhole) {
  HttpClient client({});
  HttpRequest request;
  request.Method = "POST";
  request.Url = server.Url("/api/sdk/logs");
  SdkHttpHelper::SetJsonContent(request, R"({"Level":"Error"})");
  auto response = client.Send(request);
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, R"({"Level":"Error"})");  // as the server received it
  auto received = server.Requests();
  ASSERT_EQ(received.size(), 1u);
  auto header = [](const test::LoopbackServer::Received& r, const std::string& name) {
    auto found = r.Headers.find(name);
    return found == r.Headers.end() ? std::string("(none)") : found->second;
  };
  EXPECT_EQ(header(received[0], "Content-Type"), "application/json; charset=utf-8");
  const std::regex agent(std::string(R"(quenvira-native/)") + QV_VERSION_TEXT +
                         R"( \((Linux|Windows); [A-Za-z0-9_]+\))");
  EXPECT_TRUE(std::regex_match(header(received[0], "User-Agent"), agent))
      << header(received[0], "User-Agent");

  // A caller that names its own agent keeps it.
  request.Headers.emplace_back("User-Agent", "host-app/2.0");
  client.Send(request);
  EXPECT_EQ(header(server.Requests().back(), "User-Agent"), "host-app/2.0");
}

TEST_F(Transport, ARequestsOwnTimeOutWinsOverTheClients) {
  detail::HttpClientOptions shortTimeout;
  shortTimeout.Timeout = 300ms;
  HttpClient client(shortTimeout);
  HttpRequest patient = Get("/late");
  patient.Timeout = 5s;
  EXPECT_EQ(client.Send(patient).Status, 200);

  HttpClient lenient({});  // 30 s
  HttpRequest hasty = Get("/slow");
  hasty.Timeout = 300ms;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(lenient.Send(hasty), detail::HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST_F(Transport, TimeoutRefusalAndCancellationAreFailures) {
  detail::HttpClientOptions shortTimeout;
  shortTimeout.Timeout = 300ms;
  HttpClient client(shortTimeout);
  auto started = std::chrono::steady_clock::now();
  try {
    client.Send(Get("/slow"));
    FAIL() << "no time-out";
  } catch (const detail::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  HttpRequest refused;
  refused.Url = "http://127.0.0.1:1/api/meter/balance";
  EXPECT_THROW(client.Send(refused), detail::HttpError);

  HttpClient patient({});
  std::stop_source stop;
  started = std::chrono::steady_clock::now();
  auto pending =
      std::async(std::launch::async, [&] { return patient.Send(Get("/slow"), stop.get_token()); });
  std::this_thread::sleep_for(100ms);
  stop.request_stop();
  EXPECT_THROW(pending.get(), OperationCanceledError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

// A cancel that comes just as the answer does, again and again, at moments spread over a
// request's length: every call ends, answered or cancelled, and none waits for the other thread.
TEST_F(Transport, ACancelAsTheAnswerArrivesEndsTheCallEitherWay) {
  HttpClient client({});
  for (int i = 0; i < 300; ++i) {
    std::stop_source stop;
    std::thread canceller([&stop, i] {
      std::this_thread::sleep_for(std::chrono::microseconds(37 * (i % 100)));
      stop.request_stop();
    });
    try {
      EXPECT_EQ(client.Send(Get("/quick"), stop.get_token()).Status, 200);
    } catch (const OperationCanceledError&) {
    }
    canceller.join();
  }
}

// Over the stand-in service's HTTPS. Under Wine by name: its WinHTTP does not match an address
// in the certificate.
TEST(TransportHttps, AThrowawayCaIsTrustedOnlyThroughTheTestSeam) {
  standin::StandInService service;
  standin::StandInOptions options;
  options.Https = true;
  service.Start(options);
  HttpRequest request;
  request.Url = service.BaseUrl() + "/meter/balance";
#ifdef _WIN32
  request.Url.replace(request.Url.find("127.0.0.1"), 9, "localhost");
#endif
  request.Headers.emplace_back("X-License-Key", "NOBODY");
  // The plain client first: Wine's WinHTTP shares verified connections across sessions.
  HttpClient plain({});
  EXPECT_THROW(plain.Send(request), detail::HttpError);  // verification stays on
  detail::HttpClientOptions trusting;
  trusting.CaFile = service.CaCertificatePath();
  HttpClient client(trusting);
  EXPECT_EQ(client.Send(request).Status, 404);

  standin::StandInService elsewhere;  // another throwaway CA
  elsewhere.Start(options);
  detail::HttpClientOptions wrong;
  wrong.CaFile = elsewhere.CaCertificatePath();
  HttpClient misled(wrong);
  EXPECT_THROW(misled.Send(request), detail::HttpError);
}

// Holds each of `count` handler calls until all have arrived, so their requests are in flight at
// the same time and each has a curl handle of its own.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : count_(count) {}
  void Arrive() {
    std::unique_lock lock(lock_);
    if (++arrived_ % count_ == 0) {
      changed_.notify_all();
      return;
    }
    const int round = arrived_ / count_;
    changed_.wait_for(lock, 5s, [&] { return arrived_ / count_ > round; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_;
  int arrived_ = 0;
};

class Loopback : public ::testing::Test {
 protected:
  HttpRequest At(const std::string& path) {
    HttpRequest request;
    request.Url = server.Url(path);
    request.KeepHeaders = keepHeaders;
    return request;
  }
  bool keepHeaders = true;
  // Two requests at once, on two handles.
  std::pair<std::string, std::string> TwoAtOnce(const std::string& first,
                                                const std::string& second) {
    auto a = std::async(std::launch::async, [&] { return client.Send(At(first)).Body; });
    auto b = std::async(std::launch::async, [&] { return client.Send(At(second)).Body; });
    return {a.get(), b.get()};
  }
  test::LoopbackServer server;
  HttpClient client{detail::HttpClientOptions{}};
};

TEST_F(Loopback, CookiesAreKeptForTheClientAndSentBackOnEveryHandle) {
  Rendezvous together(2);
  server.Handlers().Get("/set", [&](const httplib::Request& request, httplib::Response& response) {
    together.Arrive();
    response.set_header("Set-Cookie", request.get_param_value("name") + "=" +
                                          request.get_param_value("value") + "; Path=/");
  });
  server.Handlers().Get(
      "/clear", [&](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Set-Cookie",
                            request.get_param_value("name") +
                                "=; Path=/; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
      });
  server.Handlers().Get("/echo", [&](const httplib::Request& request, httplib::Response& response) {
    together.Arrive();
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  server.Start();

  // Each handle learns one cookie; afterwards both handles send both.
  TwoAtOnce("/set?name=a&value=1", "/set?name=b&value=2");
  auto [first, second] = TwoAtOnce("/echo", "/echo");
  for (const auto& cookies : {first, second}) {
    EXPECT_NE(cookies.find("a=1"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("b=2"), std::string::npos) << cookies;
  }

  // A cookie the server removes through one handle is gone from both.
  client.Send(At("/clear?name=a"));
  std::tie(first, second) = TwoAtOnce("/echo", "/echo");
  EXPECT_EQ(first, "b=2");
  EXPECT_EQ(second, "b=2");
}

TEST_F(Loopback, RedirectsAreFollowedAndTheLastAnswerIsKept) {
  server.Handlers().Get("/from", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/to");
  });
  server.Handlers().Post("/from", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/to", 303);
  });
  server.Handlers().Get("/to", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-Landed", "yes");
    response.set_content("landed", "text/plain");
  });
  server.Start();

  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto request = At("/from");
    request.Method = method;
    auto response = client.Send(request);
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "landed");
    auto header = [&](std::string_view name) {
      return std::count_if(response.Headers.begin(), response.Headers.end(),
                           [&](const auto& h) { return h.first == name; });
    };
    EXPECT_EQ(header("X-Landed"), 1);
    EXPECT_EQ(header("Location"), 0);  // the redirect's own headers are not mixed in
  }
}

// A caller that reads no header of the answer: the transport still sees the cookies an answer
// sets (for every handle) and the target of a redirect, on a handle that served a caller who read
// them before and after (the handle switches between the two ways of reading them).
TEST_F(Loopback, ARequestThatKeepsNoHeadersStillGetsCookiesAndRedirects) {
  server.Handlers().Get("/set", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "seen=1; Path=/");
  });
  server.Handlers().Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_header("X-Landed", "yes");
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  Rendezvous together(2);
  server.Handlers().Get("/both", [&](const httplib::Request& request, httplib::Response& response) {
    together.Arrive();
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  server.Handlers().Get("/from", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Location", "/nowhere");
    response.set_redirect("/echo");  // the last Location counts
  });
  server.Start();

  client.Send(At("/echo"));  // the handle starts out reading headers
  keepHeaders = false;
  client.Send(At("/set"));
  auto response = client.Send(At("/from"));
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, "seen=1");
  // The handle that did not see the answer has the cookie too.
  const auto [first, second] = TwoAtOnce("/both", "/both");
  EXPECT_EQ(first, "seen=1");
  EXPECT_EQ(second, "seen=1");

  keepHeaders = true;
  response = client.Send(At("/echo"));
  EXPECT_EQ(response.Body, "seen=1");
  EXPECT_NE(std::find(response.Headers.begin(), response.Headers.end(),
                      std::pair<std::string, std::string>("X-Landed", "yes")),
            response.Headers.end());
}

TEST(RawHttp, HeadersGoOutAsGiven) {
  test::RawHttpServer listener;
  HttpClient client({});
  HttpRequest request;
  request.Method = "POST";
  request.Url = listener.Url("/in");
  request.Body = "abc";
  request.Headers = {{"X-License-Key", "LK-1"}, {"X-Hardware-Id", ""}};
  EXPECT_EQ(client.Send(request).Status, 200);
  const std::string head = listener.Received();
  EXPECT_NE(head.find("\r\nX-License-Key: LK-1\r\n"), std::string::npos) << head;
  // Empty, but sent (WinHTTP writes the blank that may follow the colon).
  EXPECT_TRUE(head.find("\r\nX-Hardware-Id:\r\n") != std::string::npos ||
              head.find("\r\nX-Hardware-Id: \r\n") != std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nContent-Length: 3\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Type"), std::string::npos) << head;  // no made-up form type
  EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
}

TEST_F(Loopback, AHeaderThatCannotBeSentFailsTheRequestBeforeAnythingGoesOut) {
  server.Start();
  const detail::HttpHeaders refused[] = {
      {{"X-License-Key", "LK\r\nX-Evil: 1"}},
      {{"X-License-Key", "LK\nX-Evil: 1"}},
      {{"X-License-Key", std::string("LK\0X", 4)}},
      {{"Bad Name", "v"}},
      {{"", "v"}},
  };
  for (const auto& headers : refused) {
    SCOPED_TRACE(headers[0].first + ": " + headers[0].second);
    auto request = At("/in");
    request.Headers = headers;
    EXPECT_THROW(client.Send(request), detail::HttpError);
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Loopback, AStoppedTokenSendsNothing) {
  server.Start();
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(client.Send(At("/any"), stop.get_token()), OperationCanceledError);
  EXPECT_TRUE(server.Requests().empty());
}

#ifndef _WIN32
TEST(LoopbackHttps, ARedirectFromHttpsToPlainHttpIsNotFollowed) {
  test::LoopbackServer plain;
  plain.Handlers().Get("/to", [](const httplib::Request&, httplib::Response&) {});
  plain.Start();
  test::LoopbackServer secure(true);
  secure.Handlers().Get("/from", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.Url("/to"));
  });
  secure.Handlers().Get("/ok", [](const httplib::Request&, httplib::Response&) {});
  secure.Start();

  detail::HttpClientOptions options;
  options.CaFile = secure.CaFile();
  HttpClient client(options);
  HttpRequest request;
  request.Url = secure.Url("/ok");
  EXPECT_EQ(client.Send(request).Status, 200);
  request.Url = secure.Url("/from");
  EXPECT_THROW(client.Send(request), detail::HttpError);
  EXPECT_TRUE(plain.Requests().empty());
}
#endif

}  // namespace
}  // namespace quenvira
