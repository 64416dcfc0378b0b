/*
 * Runs usage queries through UsageReportManager against the fixture's service and checks both ends
 * of the exchange. Going out, the key, the period and the address must appear in the recorded
 * request; coming back, scripted or counted answers must turn into totals, a period and an error
 * code. Scripts are set before the query they answer, and recorded requests are cleared where a
 * test counts them per case. Token sums are checked at the edges of the 64-bit range, and the
 * plain conversion of a payload is checked without the service.
 */
#include <gtest/gtest.h>

#include <string>

#include "usage_fixture.h"

namespace quenvira::test {
namespace {

constexpr char kUsage[] = "/api/usage/v1/app/usage";

class UsageTotalsTest : public ServiceTest {};

TEST_F(UsageTotalsTest, WritesTheQueryInRoundTripFormEscaped) {
  const auto march1 = *DateTime::FromParts(2025, 3, 1, 0, 0, 0, 0, DateTimeKind::Utc);
  // The Unspecified kind matters here: the query must still end in Z with the clock time left at
  // 12:30, so such a date is written as it stands, with no shift from local time.
  const auto april1 = *DateTime::FromParts(2025, 4, 1, 12, 30, 0, 0, DateTimeKind::Unspecified);
  struct Case {
    const char* Name;
    std::optional<DateTime> From, To;
    std::string Query;
  };
  const Case cases[] = {
      {"from only", march1, std::nullopt, "from=2025-03-01T00%3A00%3A00.0000000Z"},
      {"both, no zone mark kept", march1, april1,
       "from=2025-03-01T00%3A00%3A00.0000000Z&to=2025-04-01T12%3A30%3A00.0000000Z"},
      {"to only", std::nullopt, april1, "to=2025-04-01T12%3A30%3A00.0000000Z"},
      {"neither", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Requests pile up over the cases, so without this the count of one below would fail from the
    // second case on.
    service.ClearRequests();
    // The blanks around the key are there to be trimmed: the header is expected to hold KEY-1
    // alone.
    const auto result = UsageReportManager::GetUsage(" KEY-1 ", c.From, c.To, {});
    EXPECT_TRUE(result.Success) << result.Message.value_or("");
    const auto requests = service.RequestsTo(kUsage);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Query, c.Query);
    EXPECT_EQ(requests[0].Header("X-License-Key"), "KEY-1");
    EXPECT_EQ(requests[0].Header("X-Hardware-Id"), std::nullopt);
  }
  // With neither bound the address ends at the path, without even a question mark.
  EXPECT_EQ(UsageReportManager::UsageAddress("http://h/api", std::nullopt, std::nullopt),
            "http://h/api/usage/v1/app/usage");
}

TEST_F(UsageTotalsTest, ReadsTheTotalsTheServiceCounted) {
  // The five token counts add up to 10 + 20 + 3 + 4 + 5 = 42 per event. The quantity of 7 stays
  // outside that sum.
  UsageEvent a;
  a.EventId = "a";
  a.Model = "m1";
  a.InputTokens = 10;
  a.OutputTokens = 20;
  a.CachedInputTokens = 3;
  a.CacheWriteTokens = 4;
  a.ReasoningTokens = 5;
  a.Quantity = 7;
  UsageEvent b = a;
  b.EventId = "b";
  b.Model = "m2";
  // The events have to be in the service before the query, as the totals below are counted from
  // them.
  ASSERT_TRUE(UsageReportManager::Report("KEY-1", {a, b}, 1, {}).Success);

  const auto result = UsageReportManager::GetUsage("KEY-1", std::nullopt, std::nullopt, {});

  ASSERT_TRUE(result.Success);
  EXPECT_EQ(result.ErrorCode, std::nullopt);
  EXPECT_EQ(result.Total.EventCount, 2);
  // Two events of 42 tokens each; had the quantity been added too, this would be 98.
  EXPECT_EQ(result.Total.TotalTokens(), 84);
  EXPECT_EQ(result.Total.Quantity, 14);
  ASSERT_EQ(result.ByModel.size(), 2u);
  EXPECT_EQ(result.ByModel[0].Model, "m1");
  // Neither event names a meter, so this value comes from a default on the way, not from the test.
  EXPECT_EQ(result.ByModel[0].Meter, "llm");
  EXPECT_EQ(result.ByModel[0].TotalTokens(), 42);
  EXPECT_TRUE(result.AppReportingAllowed);
  EXPECT_TRUE(result.LastEventAt.has_value());
  EXPECT_EQ(result.From.Kind, DateTimeKind::Utc);
}

TEST_F(UsageTotalsTest, ReadsScriptedAnswers) {
  struct Case {
    const char* Name;
    int Status;
    std::string Body;
    bool Success;
    std::optional<std::string> Code;
  };
  // The first two bodies spell the list byModel and ByModel on purpose, since member names are
  // read whatever their letter case. An answer needs a data object to succeed, but that object may
  // leave out its totals.
  const Case cases[] = {
      {"no total, byModel null", 200, R"({"data":{"byModel":null}})", true, std::nullopt},
      {"null entry", 200, R"({"data":{"ByModel":[null,{"model":"m","inputTokens":2}]}})", true,
       std::nullopt},
      {"empty body", 200, "", false, "InvalidResponse"},
      {"no data", 200, R"({"success":true})", false, "InvalidResponse"},
      {"503 is not retried", 503, "", false, "ServerError"},
      {"service code", 403, R"({"errorCode":"UsageDisabled"})", false, "UsageDisabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.ClearRequests();
    // The answer is scripted anew for each case, after the old requests are cleared and before the
    // query that uses it.
    service.Script(kUsage, standin::ScriptedAnswer::Reply(c.Status, c.Body));
    const auto result = UsageReportManager::GetUsage("KEY-1", std::nullopt, std::nullopt, {});
    EXPECT_EQ(result.Success, c.Success);
    // A code in the body wins over one derived from the status: the 403 gives UsageDisabled, while
    // the 503 with no body falls back to ServerError.
    EXPECT_EQ(result.ErrorCode, c.Code);
    // Exactly one request in every case, which is what shows that the 503 is not tried again.
    EXPECT_EQ(service.RequestsTo(kUsage).size(), 1u);
    // Defaults stay where the answer says nothing.
    EXPECT_EQ(result.From, DateTime{});
    EXPECT_EQ(result.Total.Meter, std::nullopt);
    EXPECT_EQ(result.Total.EventCount, 0);
  }
  // Takes the "null entry" body by its index, so a case put in front of it would change what is
  // checked here.
  service.Script(kUsage, standin::ScriptedAnswer::Reply(200, cases[1].Body));
  auto result = UsageReportManager::GetUsage("KEY-1", std::nullopt, std::nullopt, {});
  ASSERT_EQ(result.ByModel.size(), 2u);
  // The null entry is kept as an empty row, not dropped, so rows keep the positions they had in
  // the answer.
  EXPECT_EQ(result.ByModel[0].Model, std::nullopt);
  EXPECT_EQ(result.ByModel[0].TotalTokens(), 0);
  EXPECT_EQ(result.ByModel[1].InputTokens, 2);

  service.Script(kUsage, standin::ScriptedAnswer::Reply(403, R"({"errorCode":"UsageDisabled"})"));
  result = UsageReportManager::GetUsage("KEY-1", std::nullopt, std::nullopt, {});
  // The scripted body holds only a code, so this text is supplied on the client's side.
  EXPECT_EQ(result.Message, "The usage counter is turned off for this product.");
  // The query writes no log line for an error answer.
  EXPECT_TRUE(logger->Entries().empty());
}

TEST_F(UsageTotalsTest, TheAnswersPeriodIsTaken) {
  service.Script(
      kUsage, standin::ScriptedAnswer::Reply(
                  200, R"({"data":{"from":"2024-01-01T00:00:00Z","to":"2024-02-01T00:00:00Z"}})"));
  // Asks for March 2025 while the answer speaks of January 2024, so a result that merely echoed
  // the request would fail.
  const auto asked = *DateTime::FromParts(2025, 3, 1, 0, 0, 0, 0, DateTimeKind::Utc);
  const auto result = UsageReportManager::GetUsage("KEY-1", asked, asked, {});
  ASSERT_TRUE(result.Success);
  EXPECT_EQ(result.From, *DateTime::FromParts(2024, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc));
  EXPECT_EQ(result.To, *DateTime::FromParts(2024, 2, 1, 0, 0, 0, 0, DateTimeKind::Utc));
}

TEST_F(UsageTotalsTest, FailsWithoutKeyOrConnection) {
  auto result = UsageReportManager::GetUsage("  ", std::nullopt, std::nullopt, {});
  EXPECT_EQ(result.ErrorCode, "InvalidLicense");
  EXPECT_EQ(result.Message, "A license key is required to read usage.");
  // A blank key is refused before anything is sent.
  EXPECT_TRUE(service.Requests().empty());

  // Comes after the blank key check because the service stays down for the rest of the test.
  service.Stop();
  result = UsageReportManager::GetUsage("KEY-1", std::nullopt, std::nullopt, {});
  EXPECT_EQ(result.ErrorCode, "NetworkError");
  EXPECT_EQ(result.Message, "Could not reach the licensing server to read usage.");
  // No wait was recorded, so the failed connection is reported at once and not after a series of
  // pauses.
  EXPECT_TRUE(Waits().empty());
  EXPECT_TRUE(logger->Contains("UsageReportManager.GetUsageAsync error: "));
}

// Counts that fit one by one but whose total leaves the 64-bit range make the answer unusable;
// a total right at the limit is still read.
TEST_F(UsageTotalsTest, TotalsBeyondTheSixtyFourBitRangeAreRefused) {
  struct Case {
    const char* Name;
    std::string Data;
    bool Success;
  };
  // At the limit, 9223372036854775800 + 7 is exactly INT64_MAX. In the spread case four counts
  // make 8e18, which still fits, and only the fifth takes the sum to 1e19. One model's row that
  // overflows refuses the whole answer, even though the overall total is just 1.
  const Case cases[] = {
      {"at the limit", R"({"total":{"inputTokens":9223372036854775800,"reasoningTokens":7}})",
       true},
      {"one past", R"({"total":{"inputTokens":9223372036854775807,"outputTokens":1}})", false},
      {"spread over all five",
       R"({"total":{"inputTokens":2000000000000000000,"outputTokens":2000000000000000000,)"
       R"("cachedInputTokens":2000000000000000000,"cacheWriteTokens":2000000000000000000,)"
       R"("reasoningTokens":2000000000000000000}})",
       false},
      {"below the negative limit",
       R"({"total":{"inputTokens":-9223372036854775808,"outputTokens":-1}})", false},
      {"in one model's totals",
       R"({"total":{"inputTokens":1},"byModel":[{"model":"m","inputTokens":9223372036854775807,)"
       R"("cacheWriteTokens":9223372036854775807}]})",
       false},
      {"events and quantity are not tokens",
       R"({"total":{"eventCount":9223372036854775807,"quantity":9223372036854775807,)"
       R"("inputTokens":1}})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.Script(kUsage, standin::ScriptedAnswer::Reply(200, R"({"data":)" + c.Data + "}"));
    const auto result = UsageReportManager::GetUsage("KEY-1", std::nullopt, std::nullopt, {});
    EXPECT_EQ(result.Success, c.Success);
    if (c.Success) {
      EXPECT_GT(result.Total.TotalTokens(), 0);
    } else {
      EXPECT_EQ(result.ErrorCode, "InvalidResponse");
      EXPECT_EQ(result.Message, "The server returned an unexpected usage response.");
      EXPECT_EQ(result.Total.TotalTokens(), 0);  // a failure carries no totals
    }
  }
  // Totals made by hand are held at the limit they crossed.
  UsageTotals made;
  // The checked sum reports the overflow as no value, whereas the plain one stops at INT64_MAX, or
  // at INT64_MIN for the negative pair below. Neither wraps round to the other sign.
  made.InputTokens = INT64_MAX;
  made.OutputTokens = 5;
  EXPECT_EQ(made.CheckedTotalTokens(), std::nullopt);
  EXPECT_EQ(made.TotalTokens(), INT64_MAX);
  made.InputTokens = INT64_MIN;
  made.OutputTokens = -5;
  EXPECT_EQ(made.TotalTokens(), INT64_MIN);
}

// Event count 2 and quantity 7 would raise the sum from 42 to 51 if they were taken for tokens. A
// missing payload converts to zero totals.
TEST(UsageTotalsRecordTest, TotalTokensLeavesOutEventsAndQuantity) {
  TotalsPayload payload;
  payload.Meter = "llm";
  payload.EventCount = 2;
  payload.InputTokens = 10;
  payload.OutputTokens = 20;
  payload.CachedInputTokens = 3;
  payload.CacheWriteTokens = 4;
  payload.ReasoningTokens = 5;
  payload.Quantity = 7;
  const auto totals = UsageReportManager::ToTotals(payload);
  EXPECT_EQ(totals.TotalTokens(), 42);
  EXPECT_EQ(totals.Meter, "llm");
  EXPECT_EQ(totals.EventCount, 2);
  EXPECT_EQ(totals.Quantity, 7);
  EXPECT_EQ(UsageReportManager::ToTotals(std::nullopt).TotalTokens(), 0);
}

}  // namespace
}  // namespace quenvira::test
