#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "c_api.h"
#include "stand_in_service.h"
#include "stand_in_wallet.h"

namespace quenvira::test {
namespace {

using namespace std::chrono_literals;

constexpr char kKey[] = "CUST-7777-0000-9999";
constexpr char kApiKey[] = "app-secret-0123456789";

// One client of the C interface against a running stand-in service.
class ServiceCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    service.Start(OneWallet(Wallet(kKey, "10.00", "5.00"), "2.50"));
    handle = Create(service.BaseUrl());
  }
  long long Create(const std::string& endpoint) {
    const std::string options = std::string("{\"licenseKey\":\"") + kKey + "\",\"apiKey\":\"" +
                                kApiKey + "\",\"serverEndpoint\":\"" + endpoint + "\"}";
    return HandleOf(Take(qv_client_create(options.c_str())));
  }
  std::string Events(int from, int count) {
    std::string text = "[";
    for (int i = from; i < from + count; ++i) {
      if (i > from) text += ',';
      text += "{\"eventId\":\"e-" + std::to_string(i) + "\",\"model\":\"m\",\"inputTokens\":2}";
    }
    return text + "]";
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
  // Replies must never carry a whole key.
  std::string Checked(char* reply) {
    std::string text = Take(reply);
    EXPECT_TRUE(IsAscii(text));
    EXPECT_EQ(text.find(kKey), std::string::npos) << text;
    EXPECT_EQ(text.find(kApiKey), std::string::npos) << text;
    return text;
  }

  standin::StandInService service;
  long long handle = 0;
};

TEST_F(ServiceCalls, TheSameEventsTwiceAreCountedOnce) {
  const std::string events = Events(0, 250);
  const std::string first = Checked(qv_client_report_usage(handle, events.c_str()));
  EXPECT_NE(first.find(R"("success":true,"errorCode":null,"message":null,"accepted":250,)"
                       R"("duplicates":0)"),
            std::string::npos)
      << first.substr(0, 200);
  const std::string second = Checked(qv_client_report_usage(handle, events.c_str()));
  EXPECT_NE(second.find(R"("accepted":0,"duplicates":250)"), std::string::npos);
  EXPECT_EQ(Count(second, R"("status":"duplicate")"), 250);

  const auto posts = service.RequestsTo("/api/usage/v1/app/events");
  ASSERT_EQ(posts.size(), 6u);
  EXPECT_EQ(Count(posts[0].Body, "\"eventId\""), 100);
  EXPECT_EQ(Count(posts[2].Body, "\"eventId\""), 50);
  EXPECT_NE(posts[0].Body.find(R"("eventId":"e-0")"), std::string::npos);
  EXPECT_NE(posts[2].Body.find(R"("eventId":"e-200")"), std::string::npos);
  EXPECT_EQ(posts[0].Header("X-API-KEY"), kApiKey);
  EXPECT_EQ(posts[0].Header("X-License-Key"), kKey);

  const std::string usage = Checked(qv_client_usage(handle, nullptr));
  EXPECT_NE(usage.find(R"("eventCount":250,"inputTokens":500)"), std::string::npos) << usage;
}

TEST_F(ServiceCalls, ReportFailuresBecomeErrorRepliesUnlessVerdictsExist) {
  EXPECT_EQ(
      Checked(qv_client_report_usage(handle, "[]")),
      R"({"ok":false,"error":{"code":"InvalidBatch","message":"There is no usage to report."}})");
  // The second chunk fails for good: the first chunk's verdicts still come back.
  service.Script("/api/usage/v1/app/events", standin::ScriptedAnswer{});
  service.Script("/api/usage/v1/app/events",
                 standin::ScriptedAnswer::Reply(400, R"({"message":"chunk refused"})"));
  const std::string partial = Checked(qv_client_report_usage(handle, Events(0, 150).c_str()));
  EXPECT_TRUE(partial.starts_with(
      R"({"ok":true,"result":{"success":false,"errorCode":"RequestFailed","message":"chunk refused","accepted":100,)"))
      << partial.substr(0, 200);
  service.FailNext(1, 400, "/api/usage/v1/app/usage", R"({"errorCode":"UsageDisabled"})");
  EXPECT_EQ(
      Checked(qv_client_usage(handle, R"({"from":"2025-03-01"})")),
      R"({"ok":false,"error":{"code":"UsageDisabled","message":"The usage counter is turned off for this product."}})");
  EXPECT_EQ(service.RequestsTo("/api/usage/v1/app/usage").back().Query,
            "from=2025-03-01T00%3A00%3A00.0000000Z");
}

TEST_F(ServiceCalls, ARefusedConnectionIsANetworkErrorAfterThreeAttempts) {
  const long long offline = Create("http://127.0.0.1:1");
  const auto started = std::chrono::steady_clock::now();
  const std::string reply = Checked(qv_client_report_usage(offline, Events(0, 1).c_str()));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(reply.starts_with(
      R"({"ok":false,"error":{"code":"NetworkError","message":"Could not reach the licensing )"
      R"(server to report usage. Send the same reports again.","detail":"connection refused)"))
      << reply;
  EXPECT_GT(took, 1300ms);  // waits of 0.5 s and 1.0 s between the three attempts
  EXPECT_LT(took, 5s);
}

TEST_F(ServiceCalls, OneOperationIdDebitsOnce) {
  const char* request = R"({"feature":"export","operationId":" op-1 ","quantity":2})";
  const std::string first = Checked(qv_client_meter_consume(handle, request));
  EXPECT_EQ(first,
            R"({"ok":true,"result":{"success":true,"errorCode":null,"message":null,"balance":5.00,)"
            R"("meteringMode":"Prepaid","costApplied":5.00,"idempotentReplay":false,)"
            R"("isInsufficientBalance":false}})");
  for (int i = 0; i < 2; ++i) {
    const std::string again = Checked(qv_client_meter_consume(handle, request));
    EXPECT_NE(again.find(R"("balance":5.00,)"), std::string::npos) << again;
    EXPECT_NE(again.find(R"("idempotentReplay":true)"), std::string::npos) << again;
  }
  EXPECT_EQ(service.WalletBalance(kKey), "5.00");
  const std::string balance = Checked(qv_client_meter_balance(handle));
  EXPECT_NE(balance.find(R"("balance":5.00,"lowBalanceThreshold":5.00,)"), std::string::npos);
  EXPECT_NE(balance.find(R"("isLowBalance":true})"), std::string::npos) << balance;
}

TEST_F(ServiceCalls, DroppedAnswersAfterCommitEndInOneDebit) {
  service.Script("/api/meter/consume", standin::ScriptedAnswer::DropAfterCommit());
  service.Script("/api/meter/consume", standin::ScriptedAnswer::DropAfterCommit());
  const std::string reply =
      Checked(qv_client_meter_consume(handle, R"({"feature":"export","operationId":"op-drop"})"));
  EXPECT_NE(reply.find(R"("success":true)"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"("idempotentReplay":true)"), std::string::npos) << reply;
  EXPECT_EQ(service.WalletBalance(kKey), "7.50");
}

TEST_F(ServiceCalls, MeterFailuresAreSuccessRepliesCarryingTheirOwnFlag) {
  const std::string shortOf = Checked(
      qv_client_meter_consume(handle, R"({"feature":"export","operationId":"big","quantity":9})"));
  EXPECT_NE(shortOf.find(R"("success":false,"errorCode":"InsufficientBalance")"), std::string::npos)
      << shortOf;
  EXPECT_NE(shortOf.find(R"("isInsufficientBalance":true)"), std::string::npos);
  for (const char* bad :
       {static_cast<const char*>(nullptr), R"({"feature":"export","operationId":"x","quantity":0})",
        R"({"feature":"","operationId":"x"})"}) {
    EXPECT_EQ(Checked(qv_client_meter_consume(handle, bad)),
              R"({"ok":false,"error":{"code":"InvalidArgument","message":"feature and operationId )"
              R"(are required, and quantity must be at least 1."}})");
  }
  const std::string blank =
      Checked(qv_client_meter_consume(handle, R"({"feature":" ","operationId":"x"})"));
  EXPECT_NE(
      blank.find(
          R"("errorCode":"InvalidRequest","message":"A feature name is required to consume the meter.")"),
      std::string::npos)
      << blank;
  const long long stranger = HandleOf(Take(qv_client_create(
      ("{\"licenseKey\":\"NO-WALLET-KEY\",\"serverEndpoint\":\"" + service.BaseUrl() + "\"}")
          .c_str())));
  const std::string missing = Checked(qv_client_meter_balance(stranger));
  EXPECT_TRUE(missing.starts_with(
      R"({"ok":true,"balance":{"success":false,"errorCode":"WalletNotFound","message":"No meter )"
      R"(balance was found for this license.","meteringMode":"","balance":0,)"))
      << missing;
  EXPECT_EQ(service.RequestsTo("/api/meter/consume").size(), 1u);  // the blank feature sent nothing
}

}  // namespace
}  // namespace quenvira::test
