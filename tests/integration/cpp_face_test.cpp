#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <utility>

#include "quenvira/quenvira.hpp"
#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quenvira::test {
namespace {

constexpr char kKey[] = "CPP-FACE-KEY-0001";

class CppFace : public ::testing::Test {
 protected:
  void SetUp() override { service.Start(OneWallet(Wallet(kKey, "10.00"), "2.50")); }
  Client Make() {
    return Client::Create(std::string(R"({"licenseKey":")") + kKey + R"(","serverEndpoint":")" +
                          service.BaseUrl() + R"("})");
  }
  // The reply the C interface gives for the balance of `handle`, freed here.
  static std::string BalanceOf(qv_handle handle) {
    char* raw = qv_client_meter_balance(handle);
    std::string text = raw ? raw : "<null>";
    qv_free(raw);
    return text;
  }

  standin::StandInService service;
};

TEST_F(CppFace, VersionAgreesWithTheHeader) {
  const Reply version = Version();
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.text, std::string(R"({"ok":true,"version":")") + QV_VERSION_TEXT + "\"}");
  EXPECT_EQ(std::to_string(QV_VERSION_MAJOR) + "." + std::to_string(QV_VERSION_MINOR) + "." +
                std::to_string(QV_VERSION_PATCH),
            QV_VERSION_TEXT);
}

TEST_F(CppFace, CallsReturnTheirRepliesAndTheDestructorDisposes) {
  qv_handle handle = 0;
  {
    Client client = Make();
    ASSERT_TRUE(client);
    handle = client.handle();
    const Reply debit = client.MeterConsume(R"({"feature":"export","operationId":"op-1"})");
    EXPECT_TRUE(debit.ok);
    EXPECT_TRUE(debit.code.empty() && debit.message.empty());
    EXPECT_NE(debit.text.find(R"("success":true,"errorCode":null,"message":null,"balance":7.50)"),
              std::string::npos)
        << debit.text;
    EXPECT_NE(client.MeterBalance().text.find(R"("balance":7.50)"), std::string::npos);
    EXPECT_TRUE(client.ReportUsage(R"([{"eventId":"e-1","inputTokens":3}])").ok);
    EXPECT_NE(client.Usage().text.find(R"("inputTokens":3)"), std::string::npos);
  }
  EXPECT_EQ(BalanceOf(handle),
            "{\"ok\":false,\"error\":{\"code\":\"InvalidHandle\",\"message\":\"No client with "
            "handle " +
                std::to_string(handle) + ".\"}}");
}

TEST_F(CppFace, ADebitOrBalanceWhoseOwnSuccessIsFalseIsNoSuccess) {
  Client client = Make();
  ASSERT_TRUE(client.MeterConsume(R"({"feature":"export","operationId":"op-a","quantity":4})"));
  // 2.50 left: a debit of 5.00 is refused by the service, yet the call itself ran.
  const Reply refused =
      client.MeterConsume(R"({"feature":"export","operationId":"op-b","quantity":2})");
  EXPECT_TRUE(refused.ok);
  EXPECT_FALSE(refused.success);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.code, "InsufficientBalance") << refused.text;
  EXPECT_FALSE(refused.message.empty());
  const Reply balance = client.MeterBalance();
  EXPECT_TRUE(balance.success && balance && balance.code.empty()) << balance.text;

  Client stranger = Client::Create(R"({"licenseKey":"NO-WALLET-0001","serverEndpoint":")" +
                                   service.BaseUrl() + R"("})");
  const Reply unread = stranger.MeterBalance();
  EXPECT_TRUE(unread.ok);
  EXPECT_FALSE(unread);
  EXPECT_FALSE(unread.code.empty()) << unread.text;
  // Every other call: success is ok.
  const Reply report = client.ReportUsage(R"([{"eventId":"e-s"}])");
  EXPECT_TRUE(report.ok && report.success && report);
  const Reply none = Client().MeterBalance();
  EXPECT_FALSE(none.ok || none.success);
  EXPECT_EQ(none.code, "InvalidHandle");
}

TEST_F(CppFace, MovesHandTheHandleOverAndAssignmentDisposesTheOldClient) {
  Client first = Make();
  Client second = Make();
  const qv_handle a = first.handle(), b = second.handle();
  ASSERT_TRUE(a > 0 && b > 0 && a != b);

  Client moved(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(moved.handle(), a);
  EXPECT_EQ(first.MeterBalance().code, "InvalidHandle");  // handle 0

  moved = std::move(second);  // a is disposed of here
  EXPECT_EQ(moved.handle(), b);
  EXPECT_NE(BalanceOf(a).find("InvalidHandle"), std::string::npos);
  EXPECT_EQ(BalanceOf(b).find("InvalidHandle"), std::string::npos);

  const Reply disposed = moved.Dispose();
  EXPECT_EQ(disposed.text, R"({"ok":true})");
  EXPECT_FALSE(moved);
  EXPECT_NE(BalanceOf(b).find("InvalidHandle"), std::string::npos);
}

TEST_F(CppFace, FailuresCarryTheirCodeAndTheMessageUnescaped) {
  Reply created;
  Client refused = Client::Create("{oops", &created);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(created.ok);
  EXPECT_EQ(created.code, "InvalidArgument");
  EXPECT_EQ(created.message.rfind("Invalid client options: ", 0), 0u) << created.message;

  // The reply escapes every character outside ASCII and the quotation mark; the C++ face gives
  // the message back as UTF-8, a character beyond the BMP included.
  const std::string text = "Refus\xC3\xA9 \"<x>\" + \xF0\x9F\x98\x80 \\ end";
  service.Script("/api/usage/v1/app/events",
                 standin::ScriptedAnswer::Reply(
                     400, R"({"message":"Refus\u00e9 \"<x>\" + \ud83d\ude00 \\ end"})"));
  Client client = Make();
  const Reply report = client.ReportUsage(R"([{"eventId":"e-2"}])");
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.code, "RequestFailed");
  EXPECT_EQ(report.message, text);
  EXPECT_NE(report.text.find(R"(Refus\u00E9 \u0022\u003Cx\u003E\u0022 \u002B \uD83D\uDE00 \\ end)"),
            std::string::npos)
      << report.text;
}

TEST_F(CppFace, ANetworkErrorCarriesItsDetailInRepliesAndResults) {
  Client offline = Client::Create(std::string(R"({"licenseKey":")") + kKey +
                                  R"(","serverEndpoint":"http://127.0.0.1:1/api"})");
  const Reply usage = offline.Usage("{}");
  EXPECT_EQ(usage.code, "NetworkError");
  EXPECT_EQ(usage.detail.rfind("connection refused", 0), 0u) << usage.text;
  const Reply balance = offline.MeterBalance();
  EXPECT_TRUE(balance.ok);
  EXPECT_FALSE(balance.success);
  EXPECT_EQ(balance.code, "NetworkError");
  EXPECT_EQ(balance.detail.rfind("connection refused", 0), 0u) << balance.text;
  EXPECT_TRUE(Make().MeterBalance().detail.empty());
}

TEST_F(CppFace, OutboxCallsQueueAndDeliver) {
  TempDir data;
  SetUserDataFolder(data.Path());  // the outbox's per-user folder
  Client client = Make();
  const Reply queued = client.EnqueueUsage(R"([{"eventId":"q-1","inputTokens":5}])");
  EXPECT_TRUE(queued.ok) << queued.text;
  EXPECT_NE(queued.text.find(R"("queued":1)"), std::string::npos) << queued.text;
  EXPECT_EQ(client.Flush(R"({"timeoutSeconds":10})").text, R"({"ok":true,"pending":0})");
  EXPECT_NE(client.OutboxStatus().text.find(R"("pendingEvents":0)"), std::string::npos);
  EXPECT_EQ(service.RequestsTo("/api/usage/v1/app/events").size(), 1u);
  EXPECT_EQ(client.Flush("{oops").code, "InvalidArgument");
}

}  // namespace
}  // namespace quenvira::test
