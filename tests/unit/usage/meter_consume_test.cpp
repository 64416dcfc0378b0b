#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "transport/api_key_holder.h"
#include "usage_fixture.h"

namespace quenvira::test {
namespace {

constexpr char kConsume[] = "/api/meter/consume";

class MeterConsumeTest : public ServiceTest {
 protected:
  // SetUp reaches this through StartService, before the service starts with these options. The
  // wallet and the price are therefore in place when the first consume arrives.
  void Configure(standin::StandInOptions& options) override {
    options.Wallets.push_back(Wallet("KEY-1", "10.00"));
    options.Prices["export"] = "2.50";
  }

  // Leaves the device identifier unset, so the provider's "device-1" is sent. Without a base delay
  // the manager's own default applies, which the wait tests pin at 500 ms. The default quantity of
  // 1 costs 2.50.
  MeterConsumeResult Consume(std::optional<std::string> operationId, int attempts = 3,
                             std::optional<Ms> baseDelay = std::nullopt, int quantity = 1) {
    return MeterManager::ConsumeWithRetryCore("KEY-1", "export", std::move(operationId), quantity,
                                              attempts, baseDelay, std::nullopt, {});
  }
};

TEST_F(MeterConsumeTest, DebitsAndWritesTheBodyInOrder) {
  detail::ApiKeyHolder::Set("app-key-123");
  // The padding around the id must be gone in the body below. Two units at 2.50 cost 5.00, which
  // leaves 5.00 of the 10.00 wallet.
  const auto result = Consume("  op-1 ", 3, std::nullopt, 2);

  ASSERT_TRUE(result.Success) << result.Message.value_or("");
  EXPECT_EQ(result.Balance, *Decimal::Parse("5.00"));
  // The text is checked besides the value because the two decimal places must survive parsing and
  // printing.
  EXPECT_EQ(result.Balance.ToString(), "5.00");
  EXPECT_EQ(result.CostApplied.ToString(), "5.00");
  EXPECT_EQ(result.MeteringMode, "Prepaid");
  EXPECT_FALSE(result.IdempotentReplay);
  const auto requests = service.RequestsTo(kConsume);
  ASSERT_EQ(requests.size(), 1u);
  // Comparing the whole string fixes the order of the fields, the absence of whitespace and an
  // explicit null for activationId. Adding or moving a field breaks this test on purpose.
  EXPECT_EQ(requests[0].Body,
            R"({"licenseKey":"KEY-1","featureName":"export","idempotencyKey":"op-1","quantity":2,)"
            R"("hardwareId":"device-1","activationId":null})");
  // The license key travels in the body here, unlike usage reports, which send it as this header.
  EXPECT_EQ(requests[0].Header("X-License-Key"), std::nullopt);
  EXPECT_EQ(requests[0].Header("X-API-KEY"), "app-key-123");
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Debug,
                          "MeterManager.ConsumeAsync: license=**** feature=export qty=2"));
}

TEST_F(MeterConsumeTest, WithoutDeviceIdentifierTheBodyCarriesEmptyText) {
  WithoutDeviceIdentifier();
  // A missing identifier does not stop the consume. It is sent as an empty string, while the
  // activation id beside it stays null.
  ASSERT_TRUE(Consume("op-1").Success);
  const auto requests = service.RequestsTo(kConsume);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].Body.find(R"("hardwareId":"","activationId":null)"), std::string::npos);

  // A device identifier passed in wins over the provider's.
  MeterManager::ConsumeWithRetryCore("KEY-1", "export", "op-2", 1, 1, std::nullopt,
                                     std::string("given"), {});
  // The first consume is still in the list, so back() picks the request that carried the given
  // identifier.
  EXPECT_NE(service.RequestsTo(kConsume).back().Body.find(R"("hardwareId":"given")"),
            std::string::npos);
}

TEST_F(MeterConsumeTest, ValidatesInOrderWithoutARequest) {
  struct Case {
    const char* Name;
    std::string Key;
    std::optional<std::string> Feature, Operation;
    int Quantity;
    std::string Code, Message;
  };
  const std::string missingOp =
      "An operation id (idempotency key) is required for meter consume. Use "
      "MeterManager.CreateOperationId() and reuse it when retrying the same operation.";
  // Several rows break more than one rule, and the code they expect shows which check comes first:
  // key, then feature, then quantity, then operation id. For example, "quantity 0" also lacks an
  // operation id, yet must be refused for its quantity.
  const Case cases[] = {
      {"no key", " ", std::nullopt, std::nullopt, 0, "InvalidLicense",
       "A license key is required to consume the meter."},
      {"feature before operation", "KEY-1", std::nullopt, std::nullopt, 1, "InvalidRequest",
       "A feature name is required to consume the meter."},
      {"blank feature", "KEY-1", "  ", "op", 1, "InvalidRequest",
       "A feature name is required to consume the meter."},
      {"quantity 0", "KEY-1", "export", std::nullopt, 0, "InvalidRequest",
       "Quantity must be greater than zero."},
      {"quantity -5", "KEY-1", "export", "op", -5, "InvalidRequest",
       "Quantity must be greater than zero."},
      {"no operation", "KEY-1", "export", std::nullopt, 1, "MissingOperationId", missingOp},
      {"blank operation", "KEY-1", "export", " \t ", 1, "MissingOperationId", missingOp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto result = MeterManager::ConsumeWithRetryCore(
        c.Key, c.Feature, c.Operation, c.Quantity, 3, std::nullopt, std::nullopt, {});
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorCode, c.Code);
    EXPECT_EQ(result.Message, c.Message);
    EXPECT_FALSE(result.IsRetryable());
  }
  // The fixture clears its own readiness probe from the list, so anything found here would have
  // come from a consume.
  EXPECT_TRUE(service.Requests().empty());
  EXPECT_TRUE(Waits().empty());
}

TEST_F(MeterConsumeTest, MapsAnswersAndRetriesOnlyPassingOnes) {
  struct Case {
    const char* Name;
    int Status;
    std::string Body;
    std::size_t Requests;
    std::string Code;
    std::optional<std::string> Message;
  };
  // The error code decides on a retry, not the status alone: a 409 with ConcurrencyConflict is
  // sent three times, a bare 409 once. Codes may sit at the top level or under data, and a 200
  // whose payload says success false is treated as a failure, which is retried if its code allows.
  const Case cases[] = {
      {"409 ConcurrencyConflict", 409, R"({"errorCode":"ConcurrencyConflict"})", 3,
       "ConcurrencyConflict",
       "The balance was being updated at the same time. Retry the same operation."},
      {"409 without body", 409, "", 1, "Conflict", "Request failed with status: 409"},
      {"402 with code", 402, R"({"errorCode":"InsufficientBalance"})", 1, "InsufficientBalance",
       "The meter balance is not enough for this operation."},
      {"402 without body", 402, "", 1, "InsufficientBalance", "Request failed with status: 402"},
      {"422 without body", 422, "", 1, "PricingNotConfigured", "Request failed with status: 422"},
      {"503", 503, "", 3, "ServerError", "The licensing server is temporarily unavailable."},
      {"500 InternalError", 500, R"({"errorCode":"InternalError"})", 3, "InternalError",
       "The licensing server encountered an error."},
      {"code under data", 400, R"({"data":{"errorCode":"WalletNotFound"}})", 1, "WalletNotFound",
       "This license has no meter wallet yet."},
      {"lower-case retryable payload code", 200,
       R"({"data":{"success":false,"errorCode":"concurrencyconflict","message":"busy"}})", 3,
       "concurrencyconflict", "busy"},
      {"payload without code", 200, R"({"data":{"success":false}})", 1, "", std::nullopt},
      {"payload message from the envelope", 200,
       R"({"message":"from envelope","data":{"success":false,"errorCode":"X"}})", 1, "X",
       "from envelope"},
      {"payload with fixed message", 409,
       R"({"data":{"success":false,"errorCode":"IdempotencyConflict"}})", 1, "IdempotencyConflict",
       "This operation id was already used for a different operation."},
      {"200 with {}", 200, "{}", 1, "InvalidResponse",
       "The server returned an unexpected consume response."},
      {"200 not JSON", 200, "<html>", 1, "InvalidResponse",
       "The server returned an unexpected consume response."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.ClearRequests();
    service.ClearScripts();
    // Five failures outlast the three attempts, so no attempt gets the service's own answer. The
    // unused ones are dropped by ClearScripts in the next round.
    service.FailNext(5, c.Status, kConsume, c.Body);

    const auto result = Consume("op-1");

    EXPECT_FALSE(result.Success);
    // A row with an empty code stands for a result that has none, as in "payload without code".
    EXPECT_EQ(result.ErrorCode.value_or(""), c.Code);
    EXPECT_EQ(result.Message, c.Message);
    const auto requests = service.RequestsTo(kConsume);
    ASSERT_EQ(requests.size(), c.Requests);
    // Each retry must repeat the first body exactly. A changed idempotency key would make the
    // service see a new operation and debit again.
    for (const auto& request : requests)
      EXPECT_EQ(request.Body, requests[0].Body);
  }
  // This line comes from the 503 row: it is written after the second failure, before the third and
  // last attempt.
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Warning,
                          "MeterManager.ConsumeWithRetryAsync: attempt 2/3 failed with "
                          "ServerError; re-sending the same operation id."));
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Warning,
                          "MeterManager.ConsumeAsync failed: busy "
                          "(concurrencyconflict)"));
}

TEST_F(MeterConsumeTest, WaitsGrowFromTheBaseDelay) {
  struct Case {
    const char* Name;
    int Attempts;
    std::optional<Ms> BaseDelay;
    std::vector<Ms> Waits;
  };
  // The wait is the base delay times the number of the attempt that just failed. The five-attempt
  // row tells this from doubling: 100, 200, 300, 400 rather than 100, 200, 400, 800.
  const Case cases[] = {
      {"default", 3, std::nullopt, {Ms(500), Ms(1000)}},
      {"two seconds", 3, Ms(2000), {Ms(2000), Ms(4000)}},
      {"zero attempts is one", 0, std::nullopt, {}},
      {"five attempts", 5, Ms(100), {Ms(100), Ms(200), Ms(300), Ms(400)}},
  };
  // Recorded waits pile up over the whole test, so this marks where the current row's own waits
  // begin.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.ClearRequests();
    service.ClearScripts();
    service.FailNext(10, 503, kConsume);
    Consume("op-1", c.Attempts, c.BaseDelay);
    const auto waits = Waits();
    EXPECT_EQ(std::vector<Ms>(waits.begin() + static_cast<std::ptrdiff_t>(seen), waits.end()),
              c.Waits);
    seen = waits.size();
    // No wait follows the last attempt, so there is one request more than there are waits. Zero
    // attempts still gives one request and no wait.
    EXPECT_EQ(service.RequestsTo(kConsume).size(), c.Waits.size() + 1);
  }
}

TEST_F(MeterConsumeTest, OneOperationIdDebitsOnce) {
  const auto first = Consume("op-same");
  const auto second = Consume("op-same");
  const auto third = Consume("op-same");
  ASSERT_TRUE(first.Success);
  EXPECT_FALSE(first.IdempotentReplay);
  // A replay succeeds and repeats the first answer's balance, so a caller can handle it like the
  // original.
  for (const auto* replay : {&second, &third}) {
    EXPECT_TRUE(replay->Success);
    EXPECT_TRUE(replay->IdempotentReplay);
    EXPECT_EQ(replay->Balance, first.Balance);
  }
  // Asks the service itself: 10.00 less a single 2.50. Three debits would have left 2.50.
  EXPECT_EQ(service.WalletBalance("KEY-1"), "7.50");
}

TEST_F(MeterConsumeTest, LostAnswersAfterCommitEndInOneDebitAndASuccess) {
  // The service takes the debit but its answer never arrives, so the client cannot tell this from
  // a request that was never handled. Two such losses leave the third attempt to fetch the
  // outcome.
  service.Script(kConsume, standin::ScriptedAnswer::DropAfterCommit());
  service.Script(kConsume, standin::ScriptedAnswer::DropAfterCommit());

  const auto result = Consume("op-lost");

  ASSERT_TRUE(result.Success) << result.ErrorCode.value_or("");
  // The debit was made by the first attempt, so the answer that finally gets through is a replay,
  // and still counts as a success.
  EXPECT_TRUE(result.IdempotentReplay);
  EXPECT_EQ(result.Balance.ToString(), "7.50");
  EXPECT_EQ(service.WalletBalance("KEY-1"), "7.50");
  EXPECT_EQ(service.RequestsTo(kConsume).size(), 3u);
  EXPECT_EQ(Waits(), (std::vector<Ms>{Ms(500), Ms(1000)}));
  EXPECT_TRUE(logger->Contains("MeterManager.ConsumeAsync error: "));
}

TEST_F(MeterConsumeTest, AnErrorStatusWithAPayloadGivesThePayloadsFields) {
  const auto result = Consume("op-big", 3, std::nullopt, 5);  // 12.50 > 10.00
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, "InsufficientBalance");
  // The refusal still reports the untouched balance, read from the payload. The message below is
  // the service's own wording, which wins over the fixed text that a bare InsufficientBalance code
  // gets.
  EXPECT_EQ(result.Balance.ToString(), "10.00");
  EXPECT_EQ(result.MeteringMode, "Prepaid");
  EXPECT_EQ(result.Message, "The balance is not enough for this operation.");
  EXPECT_EQ(service.RequestsTo(kConsume).size(), 1u);
}

TEST_F(MeterConsumeTest, ARealTimeRefusedConnectionWaitsTheDefaultDelays) {
  // An empty function brings back the real delay in place of the fixture's recorder, so the time
  // measured below includes actual sleeping.
  detail::SetRetryDelayForTesting({});
  service.Stop();
  const auto started = std::chrono::steady_clock::now();
  const auto result = Consume("op-1");
  const auto elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(result.ErrorCode, "NetworkError");
  EXPECT_EQ(result.Message,
            "Could not reach the licensing server to consume the meter. Retry with the same "
            "operation id.");
  // 0.5 s + 1.0 s of waits between three attempts; generous bounds, not a speed check.
  EXPECT_GE(elapsed, Ms(1300));
  EXPECT_LE(elapsed, Ms(4000));
}

TEST(MeterConsumeRecordTest, RetryableCodesIgnoreLetterCase) {
  struct Case {
    bool Success;
    std::optional<std::string> Code;
    bool Retryable;
  };
  // Letter case does not matter here, though it does for usage reports. The last row shows that a
  // success is never retryable, even when it carries a retryable code.
  const Case cases[] = {{false, "NetworkError", true}, {false, "CONCURRENCYCONFLICT", true},
                        {false, "servererror", true},  {false, "InternalError", true},
                        {false, "RateLimited", false}, {false, std::nullopt, false},
                        {true, "ServerError", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code.value_or("<none>"));
    MeterConsumeResult result;
    result.Success = c.Success;
    result.ErrorCode = c.Code;
    EXPECT_EQ(result.IsRetryable(), c.Retryable);
  }
  const auto id = MeterManager::CreateOperationId();
  EXPECT_EQ(id.size(), 36u);
  // Ids must differ between calls, since a repeated one would be answered as a replay instead of
  // debiting.
  EXPECT_NE(id, MeterManager::CreateOperationId());
}

}  // namespace
}  // namespace quenvira::test
