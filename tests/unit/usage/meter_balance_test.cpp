#include <gtest/gtest.h>

#include <string>

#include "raw_http_server.h"
#include "transport/api_key_holder.h"
#include "transport/request_route.h"
#include "usage/repeated_request.h"
#include "usage_fixture.h"

namespace quenvira::test {
namespace {

constexpr char kBalance[] = "/api/meter/balance";

class MeterBalanceTest : public ServiceTest {
 protected:
  void Configure(standin::StandInOptions& options) override {
    standin::WalletConfig full;
    full.LicenseKey = "KEY-FULL";
    full.Balance = "10";
    full.LicenseId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    full.MeteringMode = "Allowance";
    full.LowBalanceThreshold = "10";
    full.BalanceUnitLabel = "credits";
    full.PlanName = "Team";
    full.AllowanceAmount = "100.00";
    full.AllowancePeriod = "Monthly";
    full.AllowanceUsed = "90.00";
    full.PeriodStart = "2025-03-01T00:00:00Z";
    full.NextRenewalAt = "2025-04-01T00:00:00Z";
    options.Wallets.push_back(full);
    options.Wallets.push_back(Wallet("KEY-ABOVE", "10.01", "10"));
    options.Wallets.push_back(Wallet("KEY-PLAIN", "0.50"));
  }
};

TEST_F(MeterBalanceTest, ReadsEveryFieldOfTheWallet) {
  const auto result = MeterManager::GetBalanceCore("KEY-FULL", {});

  ASSERT_TRUE(result.Success) << result.Message.value_or("");
  EXPECT_EQ(result.ErrorCode, std::nullopt);
  EXPECT_EQ(result.LicenseId.ToString(), "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(result.LicenseKey, "KEY-FULL");
  EXPECT_EQ(result.MeteringMode, "Allowance");
  EXPECT_EQ(result.Balance.ToString(), "10");
  EXPECT_EQ(result.BalanceUnitLabel, "credits");
  EXPECT_EQ(result.PlanName, "Team");
  EXPECT_EQ(result.AllowanceAmount->ToString(), "100.00");
  EXPECT_EQ(result.AllowancePeriod, "Monthly");
  EXPECT_EQ(result.AllowanceUsed->ToString(), "90.00");
  EXPECT_EQ(result.AllowanceRemaining->ToString(), "10.00");
  EXPECT_EQ(result.PeriodStart, DateTime::FromParts(2025, 3, 1, 0, 0, 0, 0, DateTimeKind::Utc));
  EXPECT_EQ(result.NextRenewalAt, DateTime::FromParts(2025, 4, 1, 0, 0, 0, 0, DateTimeKind::Utc));
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Debug, "MeterManager.GetBalanceAsync: license=****"));
}

TEST_F(MeterBalanceTest, LowBalanceIsAtOrBelowTheThresholdExactly) {
  struct Case {
    const char* Key;
    bool Low;
  };
  for (const auto& c :
       {Case{"KEY-FULL", true}, Case{"KEY-ABOVE", false}, Case{"KEY-PLAIN", false}}) {
    SCOPED_TRACE(c.Key);
    const auto result = MeterManager::GetBalanceCore(c.Key, {});
    ASSERT_TRUE(result.Success);
    EXPECT_EQ(result.IsLowBalance(), c.Low);
  }
  auto failed = MeterBalanceResult::Failed("X", "y");
  failed.LowBalanceThreshold = Decimal::FromInt(0);
  EXPECT_TRUE(failed.IsLowBalance());  // looks at the amounts only, not at Success
  EXPECT_FALSE(MeterBalanceResult::Failed("X", "y").IsLowBalance());
}

TEST_F(MeterBalanceTest, SendsTheKeyAsGivenAndNoDeviceIdentifier) {
  ASSERT_TRUE(MeterManager::GetBalanceCore("KEY-PLAIN", {}).Success);
  const auto requests = service.RequestsTo(kBalance);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Header("X-License-Key"), "KEY-PLAIN");
  EXPECT_EQ(requests[0].Header("X-Hardware-Id"), std::nullopt);
  EXPECT_TRUE(requests[0].Body.empty());

  // The blanks around the key are only visible in the raw request.
  RawHttpServer raw(R"({"data":{"balance":1}})");
  PointAt(raw.BaseUrl());
  ASSERT_TRUE(MeterManager::GetBalanceCore(" KEY-PLAIN ", {}).Success);
#ifdef _WIN32
  // WinHTTP writes no blank before a value but its own (HTTP's optional space, which servers drop).
  const char* sent = "\r\nX-License-Key: KEY-PLAIN \r\n";
#else
  const char* sent = "\r\nX-License-Key:  KEY-PLAIN \r\n";
#endif
  EXPECT_NE(raw.Received().find(sent), std::string::npos) << raw.Received();
}

// A client's request built once follows every change of what it was built from: the API key,
// the endpoint (also changed back), the route of the call and the account key.
TEST_F(MeterBalanceTest, ARequestBuiltOnceFollowsTheKeyTheEndpointAndTheRoute) {
  detail::RepeatedRequest request("GET", MeterManager::kBalancePath);
  const auto balance = [&] {
    return MeterManager::GetBalanceCore("KEY-PLAIN", {}, nullptr, &request);
  };
  detail::ApiKeyHolder::Set("api-one");
  ASSERT_TRUE(balance().Success);
  ASSERT_TRUE(balance().Success);
  detail::ApiKeyHolder::Set("api-two");
  ASSERT_TRUE(balance().Success);
  auto requests = service.RequestsTo(kBalance);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("X-API-KEY"), "api-one");
  EXPECT_EQ(requests[2].Header("X-API-KEY"), "api-two");
  EXPECT_EQ(requests[2].Header("X-License-Key"), "KEY-PLAIN");

  const std::string endpoint = SdkConfiguration::ServerBaseEndpoint();
  RawHttpServer raw(R"({"data":{"balance":1}})");
  PointAt(raw.BaseUrl());
  ASSERT_TRUE(balance().Success);
  EXPECT_NE(raw.Received().find("GET /api/meter/balance "), std::string::npos) << raw.Received();
  EXPECT_NE(raw.Received().find("\r\nX-API-KEY: api-two\r\n"), std::string::npos);
  PointAt(endpoint);
  detail::ApiKeyHolder::Set("api-one");
  ASSERT_TRUE(balance().Success);
  requests = service.RequestsTo(kBalance);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].Header("X-API-KEY"), "api-one");

  // A route of the call's own (here: no proxy at all) is the request's.
  const detail::RoutePtr route =
      std::make_shared<const detail::RequestRoute>(detail::RequestRoute{std::string(), {}});
  {
    const detail::ScopedRequestRoute scope(route);
    ASSERT_TRUE(balance().Success);
  }
  ASSERT_TRUE(balance().Success);
  EXPECT_EQ(service.RequestsTo(kBalance).size(), 6u);

  // Another account key is another request.
  ASSERT_TRUE(MeterManager::GetBalanceCore("KEY-FULL", {}, nullptr, &request).Success);
  requests = service.RequestsTo(kBalance);
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[6].Header("X-License-Key"), "KEY-FULL");
}

TEST_F(MeterBalanceTest, AnAnswerCutShortIsANetworkFailure) {
  RawHttpServer cut(RawHttpServer::RawAnswer{
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 80\r\n\r\n"
      "{\"data\":{\"balance\":1"});
  PointAt(cut.BaseUrl());
  const auto result = MeterManager::GetBalanceCore("KEY-PLAIN", {});
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, "NetworkError") << result.Message.value_or("");
}

TEST_F(MeterBalanceTest, ReadsScriptedAnswers) {
  struct Case {
    const char* Name;
    int Status;
    std::string Body;
    bool Success;
    std::optional<std::string> Code, Message;
  };
  const std::string notFound = "No meter balance was found for this license.";
  const Case cases[] = {
      {"404 with code", 404, R"({"message":"gone","errorCode":"WalletNotFound"})", false,
       "WalletNotFound", notFound},
      {"404 without body", 404, "", false, "NotFound", notFound},
      {"401 without body", 401, "", false, "Unauthorized",
       "Authorization failed. Please check your API key."},
      {"503 once", 503, "", false, "ServerError",
       "The licensing server is temporarily unavailable."},
      {"data null", 200, R"({"success":true,"data":null})", false, "InvalidResponse",
       "The server returned an unexpected balance response."},
      {"error status payload is not read", 402, R"({"data":{"balance":3}})", false,
       "InsufficientBalance", "Request failed with status: 402"},
      {"envelope message", 200, R"({"message":"hello","data":{"balance":1.5}})", true, std::nullopt,
       "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.ClearRequests();
    service.Script(kBalance, standin::ScriptedAnswer::Reply(c.Status, c.Body));
    const auto result = MeterManager::GetBalanceCore("KEY-PLAIN", {});
    EXPECT_EQ(result.Success, c.Success);
    EXPECT_EQ(result.ErrorCode, c.Code);
    EXPECT_EQ(result.Message, c.Message);
    EXPECT_EQ(service.RequestsTo(kBalance).size(), 1u);
  }
  EXPECT_TRUE(Waits().empty());
}

TEST_F(MeterBalanceTest, FillsMissingTextsAsTheResultDefines) {
  service.Script(
      kBalance, standin::ScriptedAnswer::Reply(
                    200, R"({"data":{"LICENSEKEY":"  ","balance":2,"lowBalanceThreshold":null}})"));
  const auto result = MeterManager::GetBalanceCore("KEY-ASKED", {});
  ASSERT_TRUE(result.Success);
  EXPECT_EQ(result.LicenseKey, "KEY-ASKED");
  EXPECT_EQ(result.MeteringMode, "");
  EXPECT_EQ(result.PlanName, std::nullopt);
  EXPECT_TRUE(result.LicenseId.IsEmpty());
  EXPECT_EQ(result.Message, std::nullopt);
}

TEST_F(MeterBalanceTest, FailsWithoutKeyOrConnection) {
  auto result = MeterManager::GetBalanceCore("", {});
  EXPECT_EQ(result.ErrorCode, "InvalidLicense");
  EXPECT_EQ(result.Message, "A license key is required to read the meter balance.");
  EXPECT_TRUE(service.Requests().empty());

  service.Stop();
  result = MeterManager::GetBalanceCore("KEY-PLAIN", {});
  EXPECT_EQ(result.ErrorCode, "NetworkError");
  EXPECT_EQ(result.Message, "Could not reach the licensing server to read the meter balance.");
  EXPECT_TRUE(logger->Contains("MeterManager.GetBalanceAsync error: "));
}

}  // namespace
}  // namespace quenvira::test
