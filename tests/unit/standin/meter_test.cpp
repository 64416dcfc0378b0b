#include "stand_in_fixture.h"

namespace quenvira::standin::test {
namespace {

TEST_F(StandInTest, ConsumeDebitsPriceTimesQuantityExactly) {
  auto result = Consume("op-1", "export", 3);
  ASSERT_EQ(result->status, 200) << result->body;
  auto data = Data(result);
  EXPECT_TRUE(data.Find("success")->Boolean);
  EXPECT_EQ(data.Find("balance")->Text, "5.00");
  EXPECT_EQ(data.Find("costApplied")->Text, "7.50");
  EXPECT_FALSE(data.Find("idempotentReplay")->Boolean);
  EXPECT_EQ(*data.StringOf("meteringMode"), "Prepaid");
  EXPECT_NE(result->body.find(R"("balance":5.00,)"), std::string::npos) << result->body;

  // A price of finer scale widens the balance's scale.
  service_.SetPrice("tiny", "0.125");
  EXPECT_EQ(Data(Consume("op-2", "tiny", 1)).Find("balance")->Text, "4.875");
  EXPECT_EQ(service_.WalletBalance(kKey), "4.875");
}

TEST_F(StandInTest, RepeatedOperationIdReplaysTheFirstOutcome) {
  Consume("op-1", "export", 1);
  Consume("op-2", "summarize", 2);  // balance moves on after op-1
  auto replay = Data(Consume("op-1", "export", 1));
  EXPECT_TRUE(replay.Find("success")->Boolean);
  EXPECT_TRUE(replay.Find("idempotentReplay")->Boolean);
  EXPECT_EQ(replay.Find("balance")->Text, "10.00");
  EXPECT_EQ(replay.Find("costApplied")->Text, "2.50");
  EXPECT_EQ(service_.WalletBalance(kKey), "7.50");

  struct Row {
    const char* feature;
    int quantity;
  };
  for (const Row& row : {Row{"summarize", 1}, Row{"export", 2}}) {
    SCOPED_TRACE(row.feature);
    auto conflict = Consume("op-1", row.feature, row.quantity);
    EXPECT_EQ(conflict->status, 409);
    EXPECT_EQ(ErrorCode(conflict), "IdempotencyConflict");
  }
  EXPECT_EQ(service_.WalletBalance(kKey), "7.50");
}

TEST_F(StandInTest, ShortBalanceAnswers402WithPayloadAndCommitsNothing) {
  auto short_balance = Consume("op-big", "export", 6);
  EXPECT_EQ(short_balance->status, 402);
  auto data = Data(short_balance);
  EXPECT_FALSE(data.Find("success")->Boolean);
  EXPECT_EQ(*data.StringOf("errorCode"), "InsufficientBalance");
  EXPECT_EQ(data.Find("balance")->Text, "12.50");
  EXPECT_EQ(service_.WalletBalance(kKey), "12.50");

  // Exactly the balance is enough, and the refused key is still free to use.
  EXPECT_EQ(Consume("op-big", "export", 5)->status, 200);
  EXPECT_EQ(service_.WalletBalance(kKey), "0.00");
}

TEST_F(StandInTest, ConsumeFaultsAnswerTheirStatusAndCode) {
  struct Row {
    const char* name;
    std::string body;
    int status;
    const char* code;
  };
  auto body = [](const char* key, const char* feature, const char* op, const char* quantity) {
    return std::string(R"({"licenseKey":")") + key + R"(","featureName":")" + feature +
           R"(","idempotencyKey":")" + op + R"(","quantity":)" + quantity +
           R"(,"hardwareId":"","activationId":null})";
  };
  const Row rows[] = {
      {"unknown wallet", body("NOPE", "export", "o", "1"), 404, "WalletNotFound"},
      {"unpriced feature", body(kKey, "translate", "o", "1"), 422, "PricingNotConfigured"},
      {"blank key", body(" ", "export", "o", "1"), 400, "InvalidLicense"},
      {"no feature", body(kKey, "", "o", "1"), 400, "InvalidRequest"},
      {"zero quantity", body(kKey, "export", "o", "0"), 400, "InvalidRequest"},
      {"fractional quantity", body(kKey, "export", "o", "1.5"), 400, "InvalidRequest"},
      {"no operation id", body(kKey, "export", "", "1"), 400, "MissingOperationId"},
      {"not JSON", "licenseKey=x", 400, "InvalidRequest"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = Client().Post("/api/meter/consume", row.body, "application/json");
    EXPECT_EQ(result->status, row.status) << result->body;
    EXPECT_EQ(ErrorCode(result), row.code);
  }
  EXPECT_EQ(service_.WalletBalance(kKey), "12.50");
}

TEST_F(StandInTest, BalanceDescribesTheWallet) {
  WalletConfig full;
  full.LicenseKey = "FULL";
  full.Balance = "100.00";
  full.LowBalanceThreshold = "10.00";
  full.BalanceUnitLabel = "credits";
  full.PlanName = "Pro";
  full.AllowanceAmount = "50.00";
  full.AllowancePeriod = "Monthly";
  full.AllowanceUsed = "12.5";
  full.PeriodStart = "2025-01-01T00:00:00Z";
  service_.AddWallet(full);

  auto result = Client().Get("/api/meter/balance", {{"X-License-Key", "FULL"}});
  ASSERT_EQ(result->status, 200);
  auto data = Data(result);
  EXPECT_EQ(data.StringOf("licenseId")->size(), 36u);
  EXPECT_EQ(*data.StringOf("licenseKey"), "FULL");
  EXPECT_EQ(data.Find("balance")->Text, "100.00");
  EXPECT_EQ(data.Find("lowBalanceThreshold")->Text, "10.00");
  EXPECT_EQ(*data.StringOf("balanceUnitLabel"), "credits");
  EXPECT_EQ(data.Find("allowanceRemaining")->Text, "37.50");
  EXPECT_EQ(*data.StringOf("periodStart"), "2025-01-01T00:00:00Z");
  EXPECT_TRUE(data.Find("nextRenewalAt")->IsNull());

  // The fixture's wallet after a debit; members without value are written as null.
  Consume("op", "summarize", 2);
  auto own = Data(Client().Get("/api/meter/balance", {{"X-License-Key", kKey}}));
  EXPECT_EQ(own.Find("balance")->Text, "10.00");
  EXPECT_TRUE(own.Find("allowanceAmount")->IsNull());

  auto unknown = Client().Get("/api/meter/balance", {{"X-License-Key", "KEY-0002"}});
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(ErrorCode(unknown), "WalletNotFound");
}

TEST(StandInWallets, BadAmountsAreRefusedWhenAdded) {
  StandInService service;
  for (const char* amount : {"1e3", "12,50", "", "abc"}) {
    SCOPED_TRACE(amount);
    WalletConfig wallet;
    wallet.LicenseKey = "K";
    wallet.Balance = amount;
    EXPECT_THROW(service.AddWallet(wallet), std::runtime_error);
    EXPECT_THROW(service.SetPrice("f", amount), std::runtime_error);
  }
}

}  // namespace
}  // namespace quenvira::standin::test
