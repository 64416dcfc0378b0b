#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "core/errors.h"
#include "stand_in_service.h"
#include "transport/api_key_holder.h"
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
  trusting.ExtraCaFile = service.CaCertificatePath();
  HttpClient client(trusting);
  EXPECT_EQ(client.Send(Get()).Status, 404);
  HttpClient plain({});
  EXPECT_THROW(plain.Send(Get()), detail::HttpError);  // verification stays on
}

TEST(SdkHttpHelper, AuthHeaderRules) {
  HttpRequest request;
  detail::ApiKeyHolder::Set("");
  SdkHttpHelper::AddAuthHeader(request);
  EXPECT_FALSE(request.HasHeader("X-API-KEY"));
  detail::ApiKeyHolder::Set("app-key");
  SdkHttpHelper::AddAuthHeader(request);
  ASSERT_EQ(request.Headers.size(), 1u);
  EXPECT_EQ(request.Headers[0].second, "app-key");
  HttpRequest own;
  own.Headers.emplace_back("x-api-key", "mine");
  SdkHttpHelper::AddAuthHeader(own);
  EXPECT_EQ(own.Headers.size(), 1u);
  detail::ApiKeyHolder::Set("bad\r\nkey");
  HttpRequest broken;
  SdkHttpHelper::AddAuthHeader(broken);
  EXPECT_FALSE(broken.HasHeader("X-API-KEY"));
}

TEST(SdkHttpHelper, FriendlyErrors) {
  struct Case {
    int status;
    std::optional<std::string> body;
    std::string expected;
  };
  const Case cases[] = {
      {429, R"({"message":"slow down"})", "slow down"},
      {429, "", "Request failed with status: 429"},
      {400, R"({"message":"  ","error":"bad thing"})", "bad thing"},
      {400, R"({"data":{"message":"inner"}})", "inner"},
      {400, R"({"data":"text","errorCode":"Code1"})", "Code1"},
      {400, R"({"Message":"Upper"})", "Upper"},
      {503, "<html>down</html>", "The licensing server is temporarily unavailable."},
      {502, "<html>down</html>", "Request failed with status: 502"},
      {401, R"({"message":"key revoked"})", "key revoked"},
      {401, std::nullopt, "Authorization failed. Please check your API key."},
      {403, "[1]", "Access denied."},
      {404, "", "The requested resource was not found."},
      {500, "{}", "The licensing server encountered an error."},
      {400, "{}", "The request was rejected by the server."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(SdkHttpHelper::GetFriendlyError(c.status, c.body), c.expected);
  }
}

TEST(SdkHttpHelper, MaskKey) {
  EXPECT_EQ(SdkHttpHelper::MaskKey(std::nullopt), "****");
  EXPECT_EQ(SdkHttpHelper::MaskKey(""), "****");
  EXPECT_EQ(SdkHttpHelper::MaskKey("12345678"), "****");
  EXPECT_EQ(SdkHttpHelper::MaskKey("123456789"), "1234...6789");
  EXPECT_EQ(SdkHttpHelper::MaskKey("ABCD-0000-WXYZ"), "ABCD...WXYZ");
}

}  // namespace
}  // namespace quenvira
