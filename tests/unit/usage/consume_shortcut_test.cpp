// A consume with the C interface's fast reply against the same consume without it, over loopback:
// the same requests, waits and log lines, and the same reply text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/debit_fast_reply.h"
#include "native/reply.h"
#include "native/reply_payloads.h"
#include "usage_fixture.h"

namespace quenvira::test {
namespace {

constexpr char kConsume[] = "/api/meter/consume";

class ConsumeShortcutTest : public ServiceTest {
 protected:
  void Configure(standin::StandInOptions& options) override {
    options.Wallets.push_back(Wallet("KEY-1", "10.00"));
    options.Prices["export"] = "2.50";
  }

  struct Run {
    std::string Reply;
    bool Taken = false;
    std::size_t Requests = 0;
    std::vector<std::string> Log;
  };

  // One consume with retries, as the C interface makes it, with or without the fast reply.
  Run Consume(const std::string& operationId, int quantity, bool fast) {
    service.ClearRequests();
    const std::size_t logged = logger->Entries().size();
    ConsumeShortcut shortcut{detail::FastConsumeReply, std::nullopt};
    const auto result = MeterManager::ConsumeWithRetryCore("KEY-1", "export", operationId, quantity,
                                                           3, std::nullopt, std::nullopt, {},
                                                           fast ? &shortcut : nullptr);
    Run run;
    run.Taken = shortcut.Taken.has_value();
    run.Reply = run.Taken ? *shortcut.Taken : detail::Ok([&](JsonWriter& w) {
      w.Key("result");
      detail::WriteConsumeResult(w, result);
    });
    run.Requests = service.RequestsTo(kConsume).size();
    const auto entries = logger->Entries();
    for (std::size_t i = logged; i < entries.size(); ++i)
      run.Log.push_back(std::to_string(static_cast<int>(entries[i].Level)) + " " +
                        entries[i].Message);
    return run;
  }

  void ExpectSame(const Run& usual, const Run& fast) {
    EXPECT_EQ(fast.Reply, usual.Reply);
    EXPECT_EQ(fast.Requests, usual.Requests);
    EXPECT_EQ(fast.Log, usual.Log);
  }
};

TEST_F(ConsumeShortcutTest, TheServicesOwnAnswersGiveTheUsualReplies) {
  // A debit, its replay, a refusal for another request under the same id, and a debit beyond the
  // balance (402 with the balance left): each through the usual reading, then the fast one.
  const Run debit = Consume("op-1", 2, true);
  EXPECT_TRUE(debit.Taken);
  EXPECT_NE(debit.Reply.find(R"("balance":5.00,)"), std::string::npos) << debit.Reply;
  ExpectSame(Consume("op-1", 2, false), Consume("op-1", 2, true));
  ExpectSame(Consume("op-1", 3, false), Consume("op-1", 3, true));
  const Run shortOf = Consume("op-big", 9, true);
  EXPECT_TRUE(shortOf.Taken);
  ExpectSame(Consume("op-big", 9, false), shortOf);
  EXPECT_EQ(shortOf.Log.size(), 2u);  // the request line and the failure's warning
  EXPECT_EQ(service.WalletBalance("KEY-1"), "5.00");
}

TEST_F(ConsumeShortcutTest, RetriedAnswersAreSentAgainAndTheLastOneReplies) {
  struct Case {
    const char* Name;
    int Failures, Status;
    std::string Body;
    bool Taken;  // the last answer by the fast reply
  };
  const Case cases[] = {
      {"busy, then a debit", 1, 409,
       R"({"success":false,"message":null,"errorCode":"ConcurrencyConflict","data":null,)"
       R"("errors":[]})",
       true},
      {"two server errors, then a debit", 2, 503, "", true},
      {"busy in the payload, then a debit", 1, 200,
       R"({"data":{"success":false,"errorCode":"concurrencyconflict","message":"busy",)"
       R"("balance":0,"costApplied":0,"idempotentReplay":false}})",
       true},
      {"busy every time", 5, 409, R"({"errorCode":"ConcurrencyConflict"})", false},
      {"a network error named by the service every time", 5, 200,
       R"({"data":{"success":true,"errorCode":"NetworkError","balance":1,"costApplied":0,)"
       R"("idempotentReplay":false}})",
       false},
      {"no wallet", 5, 404,
       R"({"success":false,"message":"This license has no meter wallet.","errorCode":)"
       R"("WalletNotFound","data":null,"errors":["This license has no meter wallet."]})",
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The second run replays the first's debit, so each run has an id of its own and the replay
    // flag is set alike: the usual run debits, the fast one replays, then the usual one again.
    const std::string id = "op-" + std::to_string(++n);
    service.ClearScripts();
    Consume(id, 1, false);
    service.FailNext(c.Failures, c.Status, kConsume, c.Body);
    const Run usual = Consume(id, 1, false);
    service.FailNext(c.Failures, c.Status, kConsume, c.Body);
    const Run fast = Consume(id, 1, true);
    ExpectSame(usual, fast);
    EXPECT_EQ(fast.Taken, c.Taken);
  }
  EXPECT_EQ(Waits().size(), 2u * (1 + 2 + 1 + 2));
}

}  // namespace
}  // namespace quenvira::test
