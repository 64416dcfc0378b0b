#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "core/errors.h"
#include "loopback_server.h"
#include "raw_http_server.h"
#include "stand_in_service.h"
#include "transport/http_client.h"
#include "transport/sdk_http_helper.h"

namespace quenvira {
namespace {

using namespace std::chrono_literals;
using detail::HttpClient;
using detail::HttpRequest;

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::StandInOptions options;
    options.Https = https;
    service.Start(options);
  }
  HttpRequest Get(const std::string& path = "/meter/balance") {
    HttpRequest request;
    request.Url = service.BaseUrl() + path;
    request.Headers.emplace_back("X-License-Key", "NOBODY");
    return request;
  }
  bool https = false;
  standin::StandInService service;
};

TEST_F(Transport, SequentialRequestsReuseOneConnection) {
  HttpClient client({});
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(client.Send(Get()).Status, 404);
  std::set<int> ports;
  for (const auto& r : service.Requests())
    ports.insert(r.RemotePort);
  EXPECT_EQ(ports.size(), 1u);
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
  std::set<int> ports;
  for (const auto& r : service.Requests())
    ports.insert(r.RemotePort);
  EXPECT_EQ(service.Requests().size(), 12u);
  EXPECT_LE(ports.size(), static_cast<std::size_t>(kThreads));
}

TEST_F(Transport, PostCarriesBodyAndHeadersAndTheAnswerIsReadWhole) {
  HttpClient client({});
  HttpRequest request;
  request.Method = "POST";
  request.Url = service.BaseUrl() + "/sdk/logs";
  SdkHttpHelper::SetJsonContent(request, R"({"Level":"Error"})");
  auto response = client.Send(request);
  EXPECT_EQ(response.Status, 200);
  auto received = service.RequestsTo("/api/sdk/logs");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Body, R"({"Level":"Error"})");
  EXPECT_EQ(received[0].Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(Transport, TimeoutRefusalAndCancellationAreFailures) {
  detail::HttpClientOptions shortTimeout;
  shortTimeout.Timeout = 300ms;
  HttpClient client(shortTimeout);
  service.Script("/api/meter/balance", standin::ScriptedAnswer::Delayed(2s));
  try {
    client.Send(Get());
    FAIL() << "no time-out";
  } catch (const detail::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }

  HttpRequest refused;
  refused.Url = "http://127.0.0.1:1/api/meter/balance";
  EXPECT_THROW(client.Send(refused), detail::HttpError);

  HttpClient patient({});
  service.Script("/api/meter/balance", standin::ScriptedAnswer::Delayed(5s));
  std::stop_source stop;
  auto started = std::chrono::steady_clock::now();
  auto pending =
      std::async(std::launch::async, [&] { return patient.Send(Get(), stop.get_token()); });
  std::this_thread::sleep_for(100ms);
  stop.request_stop();
  EXPECT_THROW(pending.get(), OperationCanceledError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

class TransportHttps : public Transport {
 protected:
  TransportHttps() { https = true; }
};

TEST_F(TransportHttps, AThrowawayCaIsTrustedOnlyThroughTheTestSeam) {
  detail::HttpClientOptions trusting;
  trusting.CaFile = service.CaCertificatePath();
  HttpClient client(trusting);
  EXPECT_EQ(client.Send(Get()).Status, 404);
  HttpClient plain({});
  EXPECT_THROW(plain.Send(Get()), detail::HttpError);  // verification stays on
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
    return request;
  }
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
        response.set_header("Set-Cookie", request.get_param_value("name") + "=; Path=/; Max-Age=0");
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
  EXPECT_NE(head.find("\r\nX-Hardware-Id:\r\n"), std::string::npos) << head;  // empty, but sent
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

}  // namespace
}  // namespace quenvira

namespace quenvira {
namespace {

using detail::HttpClient;
using detail::HttpRequest;

// The keys the library adds as headers go only where the request was meant to go.
TEST(LoopbackRedirects, KeysStayWithTheirOriginAndA307KeepsThePost) {
  test::LoopbackServer other;
  other.Handlers().Post("/to", [](const httplib::Request& in, httplib::Response& out) {
    out.set_content(in.body, "text/plain");
  });
  other.Start();
  test::LoopbackServer home;
  home.Handlers().Post("/away", [&](const httplib::Request&, httplib::Response& out) {
    out.set_redirect(other.Url("/to"), 307);
  });
  home.Handlers().Post("/here", [](const httplib::Request&, httplib::Response& out) {
    out.set_redirect("/landed", 307);
  });
  home.Handlers().Post("/landed", [](const httplib::Request& in, httplib::Response& out) {
    out.set_content(in.body, "text/plain");
  });
  home.Start();

  HttpClient client({});
  auto post = [&](const std::string& url) {
    HttpRequest request;
    request.Method = "POST";
    request.Url = url;
    request.Headers = {{"X-API-KEY", "app-key"}, {"X-License-Key", "CUST-1"}};
    request.Body = "payload";
    return client.Send(request);
  };
  auto away = post(home.Url("/away"));
  EXPECT_EQ(away.Status, 200);
  EXPECT_EQ(away.Body, "payload");
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].Headers.count("X-API-KEY"), 0u);
  EXPECT_EQ(other.Requests()[0].Headers.count("X-License-Key"), 0u);

  EXPECT_EQ(post(home.Url("/here")).Body, "payload");
  const auto received = home.Requests();
  ASSERT_EQ(received.back().Path, "/landed");
  EXPECT_EQ(received.back().Headers.find("X-API-KEY")->second, "app-key");
}

}  // namespace
}  // namespace quenvira
