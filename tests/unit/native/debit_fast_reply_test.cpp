// The consume reply's fast path against the usual reading: every answer it takes gives the very
// reply and outcome the usual reading gives, and is one the retries would not send again; what it
// declines is left to that reading.
#include <gtest/gtest.h>

#include <string>

#include "native/debit_fast_reply.h"
#include "native/reply.h"
#include "native/reply_payloads.h"
#include "usage/meter_manager.h"

namespace quenvira::detail {
namespace {

// Builds the expected bytes from a result that has already been read, through the ordinary writer
// inside the ok envelope, so the fast path is held to that writer's output and not to a hand-typed
// string.
std::string UsualReply(const MeterConsumeResult& result) {
  return Ok([&](JsonWriter& w) {
    w.Key("result");
    WriteConsumeResult(w, result);
  });
}

// Wraps payload members in an answer body. The data member follows the envelope text directly, so
// an envelope that isn't empty must end in a comma: data "success":true with the default envelope
// gives {"success":true,"data":{"success":true}}.
std::string Answer(std::string_view data, std::string_view envelope = R"("success":true,)") {
  return "{" + std::string(envelope) + R"("data":{)" + std::string(data) + "}}";
}

// An error answer as the service writes it.
std::string Refusal(std::string_view code, std::string_view message) {
  // Both arguments go in as raw JSON, so a caller passes a text with its quotes and an absent
  // value as the bare word null.
  return R"({"success":false,"message":)" + std::string(message) + R"(,"errorCode":)" +
         std::string(code) + R"(,"data":null,"errors":[]})";
}

// A complete payload that stands alone as the data text. It has no trailing comma, so nothing can
// be appended without adding one.
constexpr char kDebit[] =
    R"("success":true,"message":null,"errorCode":null,"balance":5.00,"meteringMode":"Prepaid",)"
    R"("costApplied":5.00,"idempotentReplay":false)";
// The required members apart from success. It must come last, after text ending in a comma; used
// alone it is one of the declined payloads.
constexpr char kAmounts[] = R"("balance":1,"costApplied":0,"idempotentReplay":false)";

struct Case {
  // The HTTP status is part of the input because it can decide the outcome: an error shape that is
  // taken with 404 is declined with 200.
  int Status;
  std::string Body;
};

TEST(DebitFastReply, TakesTheServicesShapesAndWritesTheUsualReply) {
  // The rows vary one aspect at a time. Members may arrive in any order, as the payload starting
  // with idempotentReplay shows, whitespace may surround the body, and escapes, including a
  // surrogate pair, must decode as the usual reading decodes them. A payload with success true is
  // taken even at status 500 with the code ServerError.
  const Case taken[] = {
      {200,
       R"({"success":true,"message":null,"data":{)" + std::string(kDebit) + R"(},"errors":[]})"},
      {200, Answer(R"("success":true,"balance":0,"meteringMode":"Postpaid","costApplied":2.5,)"
                   R"("idempotentReplay":true)")},
      // Short of balance, as the service answers it.
      {402,
       Answer(R"("success":false,"message":"The balance is not enough for this operation.",)"
              R"("errorCode":"InsufficientBalance","balance":1.00,"meteringMode":"Prepaid",)"
              R"("costApplied":0.00,"idempotentReplay":false)",
              R"("success":false,"message":"The balance is not enough for this operation.",)")},
      // The message: the payload's, else the envelope's, else the code's fixed one, else none.
      {402,
       Answer(R"("success":false,"errorCode":"InsufficientBalance",)" + std::string(kAmounts))},
      {200,
       Answer(R"("success":false,"errorCode":"insufficientbalance",)" + std::string(kAmounts))},
      {200, Answer(R"("success":false,"errorCode":"X",)" + std::string(kAmounts),
                   R"("message":"from the envelope",)")},
      {409, Answer(R"("success":false,"errorCode":"IdempotencyConflict","message":"",)" +
                   std::string(kAmounts))},
      {200, Answer(R"("success":false,"errorCode":null,)" + std::string(kAmounts))},
      {500, Answer(R"("success":true,"errorCode":"ServerError",)" + std::string(kAmounts))},
      {200, Answer(R"("success":true,"meteringMode":null,"balance":-12.345,)"
                   R"("costApplied":123456789012345678,"idempotentReplay":true)",
                   R"("errorCode":"Ignored","errors":["a","b"],)")},
      {200, Answer(R"("idempotentReplay":false,"costApplied":1,"balance":2,"success":true,)"
                   R"("meteringMode":"Pr\u00e9paid \"x\"\n\ud83d\ude00<&>")")},
      {200, " \n" + Answer(kDebit, R"("errors":null,"message":"caf\u00e9",)") + "\t"},
      // The error shape: the code from the body; its message unless it only repeats the code.
      {404, Refusal(R"("WalletNotFound")", R"("This license has no meter wallet.")")},
      {409, Refusal(R"("IdempotencyConflict")",
                    R"("This idempotency key was already used for a different request.")")},
      {422, Refusal(R"("PricingNotConfigured")", "null")},
      {400, Refusal(R"("InvalidRequest")", R"("invalidrequest")")},
      {400, Refusal(R"("InvalidRequest")", R"(" \t")")},
      {400, Refusal(R"("SomethingNew")", "null")},
      {401, Refusal(R"("Unauthorized")", R"("Sch\u00f6n")")},
      {403, R"({"errorCode":"AccessDenied"})"},
      {402, R"({"success":false,"errorCode":"InsufficientBalance","errors":["short"]})"},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
    const auto fast = FastConsumeReply(c.Status, c.Body);
    // Guards the dereferences below. A failed ASSERT leaves the whole test, so the rows after a
    // declined one do not run.
    ASSERT_TRUE(fast.has_value());
    // The reference outcome comes from the same status and body, so a rule changed in only one of
    // the two readings shows up here.
    const MeterConsumeResult usual = MeterManager::ReadConsumeAnswer(c.Status, c.Body);
    // Compares the text byte for byte, so member order, number formatting and escaping count as
    // well as the values.
    EXPECT_EQ(fast->Reply, UsualReply(usual));
    // The outcome fields are handed over beside the reply text, so they need their own checks;
    // matching bytes alone would not prove them.
    EXPECT_EQ(fast->Success, usual.Success);
    EXPECT_EQ(fast->ErrorCode, usual.ErrorCode);
    EXPECT_EQ(fast->Message, usual.Message);
    // Asked of the usual result and not of the fast one: a retryable answer taken by mistake would
    // otherwise pass, since both readings could still agree on every byte.
    EXPECT_FALSE(usual.IsRetryable());
  }
}

TEST(DebitFastReply, DeclinesAnythingElse) {
  // Being valid JSON is not enough to be taken. A balance of 1e2 is a plain 100 and still
  // declined, as is a repeated success member whose two values agree. Required members may not be
  // missing or null, while null is accepted for errorCode, message and meteringMode. NetworkError
  // is declined even when the payload says success.
  const Case declined[] = {
      {200, ""},
      {200, "null"},
      {200, "[]"},
      {200, "<html>"},
      {200, Refusal(R"("WalletNotFound")", "null")},  // an error shape with a success status
      {200, R"({"success":true,"data":null})"},
      // Retried, or a network error's reply with its detail.
      {409, Refusal(R"("ConcurrencyConflict")", "null")},
      {500, Refusal(R"("InternalError")", R"("boom")")},
      {503, Refusal(R"("serverError")", "null")},
      {408, Refusal(R"("NetworkError")", "null")},
      {200,
       Answer(R"("success":false,"errorCode":"concurrencyconflict",)" + std::string(kAmounts))},
      {200, Answer(R"("success":true,"errorCode":"NetworkError",)" + std::string(kAmounts))},
      // The code left to the status.
      {402, Refusal(R"("")", "null")},
      {402, Refusal("null", R"("short")")},
      {402, R"({"success":false,"message":"short"})"},
      {400, R"({"data":{"errorCode":"WalletNotFound"}})"},
      // Another shape, type or letter case.
      {200, Answer(R"("Success":true,"balance":1,"costApplied":0,"idempotentReplay":false)")},
      {200, Answer(kAmounts)},                                                      // no success
      {200, Answer(R"("success":true,"costApplied":0,"idempotentReplay":false)")},  // no balance
      {200, Answer(R"("success":true,"balance":1,"idempotentReplay":false)")},
      {200, Answer(R"("success":true,"balance":1,"costApplied":0)")},
      {200, Answer(R"("success":true,"success":true,)" + std::string(kAmounts))},
      {200, Answer(R"("success":true,"extra":1,)" + std::string(kAmounts))},
      {200, Answer(R"("success":true,"balance":1e2,"costApplied":0,"idempotentReplay":false)")},
      {200, Answer(R"("success":true,"balance":-0.0,"costApplied":0,"idempotentReplay":false)")},
      {200, Answer(R"("success":true,"balance":"1","costApplied":0,"idempotentReplay":false)")},
      {200, Answer(R"("success":true,"balance":null,"costApplied":0,"idempotentReplay":false)")},
      {200, Answer(R"("success":true,"balance":1,"costApplied":0,"idempotentReplay":null)")},
      {200, Answer(R"("success":null,"balance":1,"costApplied":0,"idempotentReplay":false)")},
      {200, Answer(R"("success":true,"meteringMode":5,)" + std::string(kAmounts))},
      {200, Answer(R"("success":true,"message":{},)" + std::string(kAmounts))},
      {200, Answer(R"("success":true,)" + std::string(kAmounts), R"("errors":[null],)")},
      {200, Answer(R"("success":true,)" + std::string(kAmounts), R"("success":"yes",)")},
      {200, Answer(R"("success":true,)" + std::string(kAmounts)) + "x"},
      {200, R"({"data":{"success":true,"balance":1,"costApplied":0,"idempotentReplay":false},)"
            R"("data":null})"},
      {402, R"({"errorCode":"InsufficientBalance","errorCode":"Other"})"},
      {402, R"({"errorCode":"InsufficientBalance","data":[]})"},
  };
  for (const auto& c : declined) {
    SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
    // Only the refusal to answer is checked. The usual reading is not run here, so malformed
    // bodies and perfectly readable ones can share the table.
    EXPECT_FALSE(FastConsumeReply(c.Status, c.Body).has_value());
  }
}

}  // namespace
}  // namespace quenvira::detail
