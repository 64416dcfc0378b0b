// The verdicts' fast reader against the usual one: whatever it takes, it reads as the usual reader
// does; what it declines is left to that reader.
#include <gtest/gtest.h>

#include <string>

#include "transport/api_envelope.h"
#include "usage/verdicts_fast_read.h"

namespace quenvira {
namespace {

// Both counts and envelope carry their own trailing comma, so an empty string leaves that part out
// and the JSON stays well formed. Answer("", "", "") gives {"data":{"results":[]}}.
std::string Answer(std::string_view results, std::string_view counts = R"("accepted":1,)",
                   std::string_view envelope = R"("success":true,"message":null,)") {
  return "{" + std::string(envelope) + R"("data":{)" + std::string(counts) + R"("results":[)" +
         std::string(results) + "]}}";
}

// The sizes are asserted before the loop indexes both lists. A failed ASSERT leaves only this
// helper, not the test that called it.
void ExpectSame(const RecordVerdicts& fast, const RecordVerdicts& usual) {
  EXPECT_EQ(fast.Accepted, usual.Accepted);
  EXPECT_EQ(fast.Duplicates, usual.Duplicates);
  EXPECT_EQ(fast.Quarantined, usual.Quarantined);
  EXPECT_EQ(fast.Rejected, usual.Rejected);
  ASSERT_EQ(fast.Results.size(), usual.Results.size());
  for (std::size_t i = 0; i < usual.Results.size(); ++i) {
    EXPECT_EQ(fast.Results[i].EventId, usual.Results[i].EventId);
    EXPECT_EQ(fast.Results[i].Status, usual.Results[i].Status);
    EXPECT_EQ(fast.Results[i].Code, usual.Results[i].Code);
    EXPECT_EQ(fast.Results[i].Message, usual.Results[i].Message);
  }
}

TEST(VerdictsFastRead, TakesTheServicesShapeAndReadsAsTheUsualReader) {
  // These cover what may vary within the accepted shape: members in another order, empty or null
  // verdict fields, escaped text, missing counts, a negative count, blanks around the document,
  // and 2147483647, the largest 32-bit count.
  const std::string taken[] = {
      Answer(R"({"eventId":"e-1","status":"accepted","code":null,"message":null})"),
      Answer(""),
      Answer(R"({"eventId":"e-1","status":"rejected","code":"Bad","message":"No \"x\" \u00e9"},)"
             R"({"status":"duplicate","eventId":"e-2"},{},{"eventId":null,"status":null})",
             R"("accepted":0,"duplicates":1,"quarantined":-3,"rejected":2147483647,)"),
      Answer(R"({"eventId":"e-1"})", "", R"("errors":["a"],"message":"m","success":false,)"),
      "{\"data\":{\"results\":[]},\"errors\":null}",
      "  " + Answer(R"({"code":"c"})") + "\n",
  };
  for (const auto& answer : taken) {
    SCOPED_TRACE(answer);
    const auto fast = FastReadVerdicts(answer);
    // Asserted because the value is dereferenced below; an answer from this list that is declined
    // counts as a failure even if the usual reader could take it.
    ASSERT_TRUE(fast.has_value());
    const auto usual = TryDeserialize<RecordVerdicts>(answer);
    ASSERT_TRUE(usual && usual->Data);
    ExpectSame(*fast, *usual->Data);
  }
}

TEST(VerdictsFastRead, DeclinesAnythingElse) {
  // Declining is not a verdict on the JSON: several of these are well formed, such as null data or
  // a name in another letter case. 2147483648 is one more than a 32-bit count holds, and the last
  // entry has text after the closing brace.
  const std::string declined[] = {
      "",
      "null",
      R"({"success":true,"data":null})",
      R"({"success":true})",
      Answer(R"({"EventId":"e-1"})"),                        // another letter case
      Answer(R"({"eventId":"e-1","eventId":"e-2"})"),        // twice
      Answer(R"({"eventId":"e-1","extra":1})"),              // a member of its own
      Answer(R"({"eventId":5})"),                            // a number for a text
      Answer(R"({"eventId":"e-1"})", R"("accepted":1.0,)"),  // not a whole number
      Answer(R"({"eventId":"e-1"})", R"("accepted":2147483648,)"),
      Answer(R"({"eventId":"e-1"})", R"("accepted":"1",)"),
      Answer(R"("e-1")"),
      Answer(R"({"eventId":"e-1"})", "", R"("errors":[1],)"),
      R"({"data":{"results":null}})",
      Answer("") + "x",
  };
  for (const auto& answer : declined) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(FastReadVerdicts(answer).has_value());
  }
}

}  // namespace
}  // namespace quenvira
