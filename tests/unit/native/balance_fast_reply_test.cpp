// The balance reply's fast path against the usual reading: every answer it takes gives the very
// reply the usual reading gives; what it declines is left to that reading.
#include <gtest/gtest.h>

#include <string>

#include "native/balance_fast_reply.h"
#include "native/reply.h"
#include "native/reply_payloads.h"
#include "usage/meter_manager.h"

namespace quenvira::detail {
namespace {

// The reference for the comparisons: the answer is read as a status 200 reply and written under
// "balance". The fast functions are never given the key asked for, so equal replies also show that
// "KEY-ASKED" does not appear in them.
std::string UsualReply(std::string_view answer) {
  const MeterBalanceResult result = MeterManager::ReadBalanceAnswer("KEY-ASKED", 200, answer);
  return Ok([&](JsonWriter& w) {
    w.Key("balance");
    WriteBalanceResult(w, result);
  });
}

// The envelope goes directly before "data" and must end with a comma. Passing one replaces the
// default, so "success" is then absent unless it is named again.
std::string Answer(std::string_view data, std::string_view envelope = R"("success":true,)") {
  return "{" + std::string(envelope) + R"("data":{)" + std::string(data) + "}}";
}

// Members only, without the surrounding braces, so that it fits both Answer and the envelope
// written out by hand with "errors" after the data.
constexpr char kFull[] =
    R"("licenseId":"6f1c2b1e-8a55-4d4e-9a0f-0c8e5b7d9a11","licenseKey":"K","meteringMode":"Prepaid",)"
    R"("balance":1000000.00,"lowBalanceThreshold":10.00,"balanceUnitLabel":"credits",)"
    R"("planName":"Pro","allowanceAmount":500.00,"allowancePeriod":"Monthly","allowanceUsed":12.50,)"
    R"("allowanceRemaining":487.50,"periodStart":"2026-12-01T00:00:00Z",)"
    R"("nextRenewalAt":"2027-01-01T00:00:00Z")";

TEST(BalanceFastReply, TakesTheServicesShapesAndWritesTheUsualReply) {
  // Besides the full shape, these rows cover equal and nearly equal amounts: 5 against 5.001 is
  // 5000 against 5001 at three decimals. They also hold an amount of 18 digits, a leap day, seven
  // fraction digits and an identifier in capitals. An envelope without "success", or with it
  // false, is taken as well.
  const std::string taken[] = {
      Answer(kFull),
      R"({"success":true,"message":null,"data":{)" + std::string(kFull) + R"(},"errors":[]})",
      Answer(R"("balance":0)"),
      Answer(R"("balance":-5.25,"lowBalanceThreshold":-5.25)"),
      Answer(R"("balance":5,"lowBalanceThreshold":5.001)"),
      Answer(R"("balance":5.01,"lowBalanceThreshold":5)"),
      Answer(R"("balance":123456789012345678,"meteringMode":null,"planName":"")"),
      Answer(
          R"("balance":1.5,"planName":"Pl\u00e4n \"x\"\n\ud83d\ude00","balanceUnitLabel":"<&>")"),
      Answer(R"("balance":1,"periodStart":"2024-02-29T23:59:59.1234567Z",)"
             R"("nextRenewalAt":"0001-01-01T00:00:00.5Z")"),
      Answer(R"("balance":1,"licenseId":"6F1C2B1E-8A55-4D4E-9A0F-0C8E5B7D9A11","licenseKey":null)"),
      Answer(R"("balance":2)", R"("message":"caf\u00e9","errors":["a","b"],)"),
      Answer(R"("balance":2)", R"("message":"","errors":null,"success":false,)"),
      " \n" + Answer(R"("nextRenewalAt":null,"balance":3.000)") + "\t",
  };
  for (const auto& answer : taken) {
    SCOPED_TRACE(answer);
    const auto fast = FastBalanceReply(answer);
    // Asserted rather than expected, because the value is dereferenced next.
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(*fast, UsualReply(answer));
    // The same reply in C memory, as the balance call takes it.
    CHeapReply taken;
    ASSERT_TRUE(TakeBalanceReply(answer, &taken));
    EXPECT_EQ(taken, *fast);
    // The byte scan gives the same reply, or leaves the answer to the parser.
    if (const auto scanned = ScanBalanceReply(answer)) {
      EXPECT_EQ(*scanned, *fast);
    }
  }
}

// The byte scan takes the service's own shapes (members in any order, blanks, nulls, amounts at
// the edges of the comparison) and leaves escapes and bytes beyond ASCII to the parser.
TEST(BalanceFastReply, TheByteScanTakesPlainAnswersAndLeavesTheRestToTheParser) {
  // The amounts differ in their decimals on purpose. -0.5 against -0.49 is -50 against -49, so the
  // balance is the lower one, while -10 lies above -10.5. Bringing 123456789012.345678 to the
  // decimals of the tiny threshold beside it would take more digits than a 64-bit integer holds,
  // so simple scaling would overflow there.
  const std::string scanned[] = {
      Answer(kFull),
      R"({"success":true,"message":null,"data":{)" + std::string(kFull) + R"(},"errors":[]})",
      R"({"errors":["x","y"],"data":{"planName":"<&> '+`","balance":-0.5,)"
      R"("lowBalanceThreshold":-0.49},"message":"done","success":false})",
      " {\"success\" : true ,\n\"data\":\t{ \"balance\" : 10 , \"lowBalanceThreshold\" : 10.000 } "
      "} ",
      Answer(R"("balance":9.99,"lowBalanceThreshold":10)"),
      Answer(R"("balance":10.01,"lowBalanceThreshold":10)"),
      Answer(R"("balance":-11,"lowBalanceThreshold":-10.5)"),
      Answer(R"("balance":-10,"lowBalanceThreshold":-10.5)"),
      Answer(R"("balance":0,"lowBalanceThreshold":-1)"),
      Answer(R"("balance":100,"lowBalanceThreshold":99.999)"),
      Answer(R"("balance":-0.001,"lowBalanceThreshold":0)"),
      Answer(R"("balance":123456789012.345678,"lowBalanceThreshold":0.00000000000000001)"),
      Answer(R"("balance":1,"meteringMode":null,"planName":"","licenseKey":null,)"
             R"("periodStart":null,"allowanceUsed":null)"),
      Answer(R"("balance":2)", R"("message":"","errors":null,"success":false,)"),
  };
  for (const auto& answer : scanned) {
    SCOPED_TRACE(answer);
    const auto reply = ScanBalanceReply(answer);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, UsualReply(answer));
  }
  const std::string parsed[] = {
      Answer(R"("balance":1,"planName":"Pl\u00e4n")"),
      Answer(R"("balance":1,"planName":"Plän")"),
      Answer(R"("balance":1,"planName":"a\"b")"),
      Answer(R"("bal\u0061nce":1)"),
      Answer(R"("balance":1)", R"("message":"line\nbreak",)"),
      Answer(R"("balance":1)", R"("errors":["caf\u00e9"],)"),
  };
  for (const auto& answer : parsed) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(ScanBalanceReply(answer).has_value());
    // Declining the scan must not decline the answer: the parser behind it still takes these, with
    // the usual reply.
    const auto reply = FastBalanceReply(answer);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, UsualReply(answer));
  }
}

TEST(BalanceFastReply, DeclinesAnythingElse) {
  // Many rows lie just past something that is taken: 2026 has no 29 February but 2024 does, eight
  // fraction digits follow seven, and 19 digits follow 18, with those after the point counted too.
  // A null license key is taken, a null license identifier is not. The last rows are broken JSON:
  // stray commas, cut-off text and literals with a letter too many. Both readers must refuse them,
  // so that neither answers where the usual reading might judge differently.
  const std::string declined[] = {
      "",
      "null",
      "[]",
      R"({"success":true,"data":null})",
      R"({"success":true})",
      Answer(R"("meteringMode":"Prepaid")"),       // no balance
      Answer(R"("Balance":1)"),                    // another letter case
      Answer(R"("balance":1,"balance":2)"),        // twice
      Answer(R"("balance":1,"extra":1)"),          // a member of its own
      Answer(R"("balance":1e2)"),                  // an exponent
      Answer(R"("balance":1234567890123456789)"),  // beyond 18 digits
      Answer(R"("balance":-0.0)"),                 // a negative zero
      Answer(R"("balance":"1.5")"),                // an amount as text
      Answer(R"("balance":null)"),
      Answer(R"("balance":1,"planName":5)"),
      Answer(R"("balance":1,"periodStart":"2026-12-01T00:00:00+02:00")"),
      Answer(R"("balance":1,"periodStart":"2026-12-01T00:00:00")"),
      Answer(R"("balance":1,"periodStart":"2026-02-29T00:00:00Z")"),
      Answer(R"("balance":1,"periodStart":"2026-12-01T24:00:00Z")"),
      Answer(R"("balance":1,"periodStart":"2026-12-01T00:00:00.12345678Z")"),
      Answer(R"("balance":1,"licenseId":"not-a-guid")"),
      Answer(R"("balance":1,"licenseId":null)"),
      Answer(R"("balance":1)", R"("errors":[{"a":1}],)"),
      Answer(R"("balance":1)", R"("success":"yes",)"),
      Answer(R"("balance":1)") + "x",
      R"({"success":true,"data":{"balance":1},"data":{"balance":2}})",
      Answer(R"("balance":1.)"),
      Answer(R"("balance":.5)"),
      Answer(R"("balance":-00)"),
      Answer(R"("balance":-0)"),
      Answer(R"("balance":1.5e)"),
      Answer(R"("balance":1234567890123.456789)"),  // 19 digits
      Answer(R"("balance":01)"),
      Answer(R"("balance":+1)"),
      Answer(R"("balance":1-2)"),
      Answer(R"("balance":1,)"),
      Answer(R"("balance":1,"planName":nullx)"),
      Answer(R"("balance":1,"planName" "Pro")"),
      Answer(R"("balance":1,"planName":"Pro)"),
      Answer(R"("balance":1)", R"("success":truex,)"),
      Answer(R"("balance":1)", R"("errors":[,],)"),
      Answer(R"("balance":1)", R"("errors":["a",],)"),
      R"({"success":true,"data":{"balance":1})",
      R"({"success":true,"data":{"balance":1}},)",
  };
  // Only the refusal is checked, not what the usual reading makes of these answers.
  for (const auto& answer : declined) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(FastBalanceReply(answer).has_value());
    EXPECT_FALSE(ScanBalanceReply(answer).has_value());
    CHeapReply taken;
    EXPECT_FALSE(TakeBalanceReply(answer, &taken));
    // After a refusal the output must still be empty, so no partial reply is left behind for the
    // caller.
    EXPECT_TRUE(taken.Empty());
  }
}

}  // namespace
}  // namespace quenvira::detail
