#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "test_platform.h"
#include "transport/api_key_holder.h"
#include "usage_fixture.h"

namespace quenvira::test {
namespace {

constexpr char kEvents[] = "/api/usage/v1/app/events";

// Ids count up from zero after the prefix, so with chunks of a hundred the second one runs from
// e100 to e199.
std::vector<UsageEvent> MakeEvents(int count, const std::string& prefix = "e") {
  std::vector<UsageEvent> events;
  for (int i = 0; i < count; ++i) {
    UsageEvent event;
    event.EventId = prefix + std::to_string(i);
    event.Model = "gpt";
    event.InputTokens = 1;
    events.push_back(event);
  }
  return events;
}

// The "eventId" values of a request body, in order.
std::vector<std::string> SentIds(const standin::ReceivedRequest& request) {
  // The body must hold an "events" array whose items each have an "eventId", because both lookups
  // are dereferenced directly.
  const auto body = SdkJson::DeserializeElement(request.Body);
  std::vector<std::string> ids;
  for (const auto& event : body.Find("events")->Items())
    ids.push_back(event.Find("eventId")->Text());
  return ids;
}

// The parts must form a valid time, since the result is dereferenced unchecked. The fraction
// counts in 100 ns steps: 5'000'000 is half a second.
DateTime At(int hour, int minute, int second, std::int64_t fraction, DateTimeKind kind) {
  return *DateTime::FromParts(2025, 3, 1, hour, minute, second, fraction, kind);
}

class UsageReportTest : public ServiceTest {};

TEST_F(UsageReportTest, SendsChunksOfHundredInOrderWithTheHeaders) {
  detail::ApiKeyHolder::Set("app-key-123");
  const auto events = MakeEvents(250);
  // The padded key must reach the header trimmed, while the log line checked at the end masks it
  // as it was given.
  const auto result = UsageReportManager::Report("  KEY-ACCOUNT-1 ", events, 3, {});

  ASSERT_TRUE(result.Success) << result.Message.value_or("");
  EXPECT_EQ(result.Accepted, 250);
  // Stops the test on a wrong size, because front() and back() below need a result that is not
  // empty.
  ASSERT_EQ(result.Results.size(), 250u);
  EXPECT_EQ(result.Results.front().EventId, "e0");
  EXPECT_EQ(result.Results.back().EventId, "e249");
  EXPECT_EQ(result.Results.back().Status, "accepted");

  const auto requests = service.RequestsTo(kEvents);
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::string> all;
  // 250 events make two full chunks and a remainder of 50.
  const std::size_t sizes[] = {100, 100, 50};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].Method, "POST");
    EXPECT_EQ(requests[i].Header("X-License-Key"), "KEY-ACCOUNT-1");
    EXPECT_EQ(requests[i].Header("X-Hardware-Id"), "device-1");
    EXPECT_EQ(requests[i].Header("X-API-KEY"), "app-key-123");
    EXPECT_NE(requests[i].Header("Content-Type").value_or("").find("application/json"),
              std::string::npos);
    const auto ids = SentIds(requests[i]);
    EXPECT_EQ(ids.size(), sizes[i]);
    all.insert(all.end(), ids.begin(), ids.end());
  }
  // With the ids of all three requests joined, this proves that no event was skipped, repeated or
  // reordered at a chunk border.
  for (std::size_t i = 0; i < all.size(); ++i)
    ASSERT_EQ(all[i], "e" + std::to_string(i));

  // The mask keeps the first and last four characters of the untrimmed key: "  KE" and "T-1 ".
  // That is where the extra spaces in the expected text come from.
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Debug,
                          "UsageReportManager.ReportAsync: license=  KE...T-1  items=100"));
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Debug,
                          "UsageReportManager.ReportAsync: license=  KE...T-1  items=50"));
}

TEST_F(UsageReportTest, ReportingTheSameEventsTwiceCountsThemOnce) {
  const auto events = MakeEvents(250);
  ASSERT_TRUE(UsageReportManager::Report("KEY-1", events, 3, {}).Success);
  const auto again = UsageReportManager::Report("KEY-1", events, 3, {});

  // Duplicates are no failure: sending a batch again after an unclear outcome succeeds and merely
  // accepts nothing new.
  ASSERT_TRUE(again.Success);
  EXPECT_EQ(again.Accepted, 0);
  EXPECT_EQ(again.Duplicates, 250);
  for (const auto& item : again.Results)
    ASSERT_EQ(item.Status, "duplicate");
  // The service's own total must still be 250, not 500, so the verdicts are not just labels on
  // events counted twice.
  const auto usage = UsageReportManager::GetUsage("KEY-1", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(usage.Success);
  EXPECT_EQ(usage.Total.EventCount, 250);
}

TEST_F(UsageReportTest, WritesEachEventTrimmedWithUtcTimes) {
  // Two hours east of UTC, no daylight saving.
  test::UseTimeZone("XST-2");
  struct Case {
    const char* Name;
    UsageEvent Event;
    std::string Body;
  };
  // Sets each token count to a different number, so that two swapped fields would show in the
  // body. The blank meter must turn into the default "llm".
  UsageEvent trimmed;
  trimmed.EventId = "  a1 ";
  trimmed.Meter = "  ";
  trimmed.Model = " gpt-4o ";
  trimmed.InputTokens = 10;
  trimmed.OutputTokens = 20;
  trimmed.CachedInputTokens = 3;
  trimmed.CacheWriteTokens = 4;
  trimmed.ReasoningTokens = 5;
  trimmed.Quantity = 7;
  // Leaves the model and the counts at their defaults, which is why the body built below has an
  // empty model and zeros.
  const auto with = [](const char* id, std::optional<DateTime> at, std::string meter = "llm") {
    UsageEvent event;
    event.EventId = id;
    event.Meter = meter;
    event.OccurredAt = at;
    return event;
  };
  // The time is inserted as raw JSON, so callers pass either null or a string with its own quotes.
  const auto body = [](const std::string& id, const std::string& meter, const std::string& at) {
    return R"({"events":[{"eventId":")" + id + R"(","meter":")" + meter +
           R"(","model":"","inputTokens":0,"outputTokens":0,"cachedInputTokens":0,)"
           R"("cacheWriteTokens":0,"reasoningTokens":0,"quantity":0,"occurredAt":)" +
           at + "}]}";
  };
  // In a POSIX zone string the sign is reversed, so "XST-2" is ahead of UTC and a local 10:00
  // becomes 08:00Z. A time of unspecified kind is not shifted: its 10:00 is simply marked as UTC.
  // Fractions lose their trailing zeros, and a whole second has none.
  const Case cases[] = {
      {"trimmed, meter defaulted, no time", trimmed,
       R"({"events":[{"eventId":"a1","meter":"llm","model":"gpt-4o","inputTokens":10,)"
       R"("outputTokens":20,"cachedInputTokens":3,"cacheWriteTokens":4,"reasoningTokens":5,)"
       R"("quantity":7,"occurredAt":null}]})"},
      {"meter trimmed", with("b", std::nullopt, " pages "), body("b", "pages", "null")},
      {"whole second", with("c", At(10, 0, 0, 0, DateTimeKind::Utc)),
       body("c", "llm", R"("2025-03-01T10:00:00Z")")},
      {"half second", with("d", At(10, 0, 0, 5'000'000, DateTimeKind::Utc)),
       body("d", "llm", R"("2025-03-01T10:00:00.5Z")")},
      {"no zone mark keeps its clock", with("e", At(10, 0, 0, 0, DateTimeKind::Unspecified)),
       body("e", "llm", R"("2025-03-01T10:00:00Z")")},
      {"local time converted", with("f", At(10, 0, 0, 0, DateTimeKind::Local)),
       body("f", "llm", R"("2025-03-01T08:00:00Z")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.ClearRequests();
    ASSERT_TRUE(UsageReportManager::Report("KEY-1", {c.Event}, 1, {}).Success);
    const auto requests = service.RequestsTo(kEvents);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Body, c.Body);
  }
  test::RestoreTimeZone();
}

TEST_F(UsageReportTest, RetriesOnlyPassingFailuresWithTheSameIdsAndGrowingWaits) {
  struct Case {
    const char* Name;
    int Status;
    std::string Body;
    std::size_t Requests;
    std::string Code;
    std::vector<Ms> Waits;
  };
  // A 408 counts as a network failure and is retried. InternalError is not, although the meter's
  // consume does retry it. A 200 without usable data is final as well, since the service did
  // answer.
  const Case cases[] = {
      {"503", 503, "", 3, "ServerError", {Ms(500), Ms(1000)}},
      {"429", 429, "", 3, "RateLimited", {Ms(500), Ms(1000)}},
      {"408", 408, "", 3, "NetworkError", {Ms(500), Ms(1000)}},
      {"400", 400, "", 1, "RequestFailed", {}},
      {"500 with InternalError", 500, R"({"errorCode":"InternalError"})", 1, "InternalError", {}},
      {"200 with null data", 200, R"({"success":true,"data":null})", 1, "InvalidResponse", {}},
      {"200 with no body", 200, "", 1, "InvalidResponse", {}},
  };
  const auto events = MakeEvents(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.ClearRequests();
    service.ClearScripts();
    // Waits from earlier rows stay recorded, so the comparison below starts at this offset.
    const auto before = Waits().size();
    // More failures than attempts, so the row cannot end in a success by reaching the service's
    // own answer.
    service.FailNext(5, c.Status, kEvents, c.Body);

    const auto result = UsageReportManager::Report("KEY-1", events, 3, {});

    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorCode, c.Code);
    EXPECT_TRUE(result.Results.empty());
    // With no chunk accepted there are no verdicts, so each of the counts has to stay at zero.
    EXPECT_EQ(result.Accepted + result.Duplicates + result.Quarantined + result.Rejected, 0);
    const auto requests = service.RequestsTo(kEvents);
    ASSERT_EQ(requests.size(), c.Requests);
    // The same body means the same event ids, which lets the service recognise events it had
    // already stored before a failure.
    for (const auto& request : requests)
      EXPECT_EQ(request.Body, requests[0].Body);
    const auto waits = Waits();
    EXPECT_EQ(std::vector<Ms>(waits.begin() + static_cast<std::ptrdiff_t>(before), waits.end()),
              c.Waits);
  }
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Warning,
                          "UsageReportManager: attempt 2/3 failed with RateLimited; re-sending the "
                          "same event ids."));
}

TEST_F(UsageReportTest, FewerThanOneAttemptMeansOne) {
  // One failure would be enough for a single attempt; the spare ones keep a wrongly sent second
  // attempt from succeeding unnoticed.
  service.FailNext(5, 503, kEvents);
  const auto result = UsageReportManager::Report("KEY-1", MakeEvents(1), 0, {});
  EXPECT_EQ(result.ErrorCode, "ServerError");
  EXPECT_EQ(service.RequestsTo(kEvents).size(), 1u);
}

TEST_F(UsageReportTest, ARefusedConnectionIsRetriedThenReportedAsNetworkError) {
  // With the service stopped, the port refuses connections. The fixture's recorder still stands in
  // for the delay, so the retries take no real waiting time.
  service.Stop();
  const auto result = UsageReportManager::Report("KEY-1", MakeEvents(2), 3, {});

  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, "NetworkError");
  EXPECT_EQ(result.Message,
            "Could not reach the licensing server to report usage. Send the same reports again.");
  EXPECT_TRUE(result.IsRetryable());
  EXPECT_EQ(Waits(), (std::vector<Ms>{Ms(500), Ms(1000)}));
  EXPECT_TRUE(logger->Contains("UsageReportManager.ReportAsync error: "));
}

TEST_F(UsageReportTest, ABlankEndpointBecomesANetworkError) {
  // Settings validation refuses a blank endpoint, so take the record as it is.
  SdkConfiguration::Settings()->SetServerBaseEndpoint("");
  const auto result = UsageReportManager::Report("KEY-1", MakeEvents(1), 1, {});
  EXPECT_EQ(result.ErrorCode, "NetworkError");
  // The failure arises on the client's side, before anything is sent, yet the caller gets an
  // ordinary result and no exception.
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(UsageReportTest, AFailingSecondChunkKeepsTheFirstVerdictsAndStops) {
  service.Script(kEvents, standin::ScriptedAnswer{});  // the first chunk: the service's own answer
  for (int i = 0; i < 3; ++i)
    service.Script(kEvents, standin::ScriptedAnswer::Reply(503, R"({"message":"Busy now"})"));

  const auto result = UsageReportManager::Report("KEY-1", MakeEvents(250), 3, {});

  // The report as a whole failed, but the verdicts of the finished chunk are kept, so the caller
  // can see what was already taken.
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, "ServerError");
  // The service's own text is used when it sends one; a fixed message only fills the gap.
  EXPECT_EQ(result.Message, "Busy now");
  ASSERT_EQ(result.Results.size(), 100u);
  EXPECT_EQ(result.Results.back().EventId, "e99");
  EXPECT_EQ(result.Accepted, 100);
  const auto requests = service.RequestsTo(kEvents);
  ASSERT_EQ(requests.size(), 4u);  // one for the first chunk, three for the second
  // The last request is the third try of the second chunk. The third chunk, starting at e200, is
  // never sent once the second has failed for good.
  EXPECT_EQ(SentIds(requests[3]).front(), "e100");
}

TEST_F(UsageReportTest, CountsComeFromTheVerdictsOnly) {
  struct Case {
    const char* Name;
    std::string Body;
    int Accepted, Duplicates, Quarantined, Rejected;
    std::size_t Results;
  };
  // Counts are taken from the items' statuses alone: the payload's "accepted":5 without items
  // gives 0. Property names match in any letter case but statuses do not, so "Accepted" is kept as
  // a verdict yet counted nowhere, and the last row's four results add up to only three.
  const Case cases[] = {
      {"success false with data",
       R"({"success":false,"data":{"results":[{"eventId":"a","status":"accepted"}]}})", 1, 0, 0, 0,
       1},
      {"payload counts without items", R"({"success":true,"data":{"accepted":5,"results":null}})",
       0, 0, 0, 0, 0},
      {"statuses compared exactly",
       R"({"data":{"Results":[{"EventId":"a","Status":"Accepted"},{"eventid":"b","status":"duplicate"},)"
       R"({"eventId":"c","status":"quarantined","code":"Review","message":"held"},{"status":"rejected"}]}})",
       0, 1, 1, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.Script(kEvents, standin::ScriptedAnswer::Reply(200, c.Body));
    // One event is sent whatever the number of verdicts in the answer, so the verdicts are not
    // matched against the events sent.
    const auto result = UsageReportManager::Report("KEY-1", MakeEvents(1), 3, {});
    // Even the row whose envelope says success false passes, because its data could be read.
    EXPECT_TRUE(result.Success);
    EXPECT_EQ(result.Accepted, c.Accepted);
    EXPECT_EQ(result.Duplicates, c.Duplicates);
    EXPECT_EQ(result.Quarantined, c.Quarantined);
    EXPECT_EQ(result.Rejected, c.Rejected);
    EXPECT_EQ(result.Results.size(), c.Results);
  }
  // The verdicts themselves, missing texts as empty, code and message kept.
  service.Script(kEvents, standin::ScriptedAnswer::Reply(200, cases[2].Body));
  // Repeats the last row of the table, by its index, to look at the single verdicts; reordering
  // the table would change what is tested here.
  const auto result = UsageReportManager::Report("KEY-1", MakeEvents(1), 3, {});
  ASSERT_EQ(result.Results.size(), 4u);
  EXPECT_EQ(result.Results[1].EventId, "b");
  EXPECT_EQ(result.Results[2].Code, "Review");
  EXPECT_EQ(result.Results[2].Message, "held");
  // A missing id becomes an empty text, but a missing code stays absent, so callers can tell that
  // none was given.
  EXPECT_EQ(result.Results[3].EventId, "");
  EXPECT_EQ(result.Results[3].Code, std::nullopt);
}

TEST_F(UsageReportTest, AServiceCodeWithoutTextGetsItsFixedMessage) {
  // The answer holds a code but no message, which is the case where the fixed text for that code
  // is used.
  service.FailNext(1, 429, kEvents, R"({"errorCode":"RateLimited"})");
  const auto result = UsageReportManager::Report("KEY-1", MakeEvents(1), 1, {});
  EXPECT_EQ(result.ErrorCode, "RateLimited");
  EXPECT_EQ(result.Message, "Too many usage reports; try again shortly.");
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Warning,
                          "UsageReportManager.ReportAsync failed: Too many usage reports; try "
                          "again shortly. (RateLimited)"));
}

TEST_F(UsageReportTest, RefusesWithoutKeyOrEventsBeforeAnyRequest) {
  auto result = UsageReportManager::Report(" \t", MakeEvents(1), 3, {});
  EXPECT_EQ(result.ErrorCode, "InvalidLicense");
  EXPECT_EQ(result.Message, "A license key is required to report usage.");
  result = UsageReportManager::Report("KEY-1", {}, 3, {});
  EXPECT_EQ(result.ErrorCode, "InvalidBatch");
  EXPECT_EQ(result.Message, "There is no usage to report.");
  // Sending the same input again cannot help, so a refusal of the arguments is not marked as
  // retryable.
  EXPECT_FALSE(result.IsRetryable());
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(UsageReportTest, WithoutDeviceIdentifierNoHardwareHeaderIsSent) {
  WithoutDeviceIdentifier();
  ASSERT_TRUE(UsageReportManager::Report("KEY-1", MakeEvents(1), 1, {}).Success);
  const auto requests = service.RequestsTo(kEvents);
  ASSERT_EQ(requests.size(), 1u);
  // The header is left out altogether, whereas the meter's consume sends an empty hardwareId in
  // its body.
  EXPECT_EQ(requests[0].Header("X-Hardware-Id"), std::nullopt);
}

TEST_F(UsageReportTest, CancellationPassesThroughUnchanged) {
  std::stop_source stop;
  stop.request_stop();
  // The token is already stopped when the call begins. Cancellation is thrown rather than returned
  // as an error code, so it cannot be mistaken for a failed report.
  EXPECT_THROW(UsageReportManager::Report("KEY-1", MakeEvents(1), 3, stop.get_token()),
               OperationCanceledError);

  // Cancelled during the wait between attempts: the real delay observes the token.
  detail::SetRetryDelayForTesting({});
  // A stop source cannot be reset once used, so the second part needs a new one. It is declared
  // before the thread that refers to it and so outlives it.
  std::stop_source later;
  service.FailNext(5, 503, kEvents);
  // The stop comes after 100 ms, well inside the first wait of 500 ms that follows the scripted
  // 503. The thread joins by itself at the end of the test.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(Ms(100));
    later.request_stop();
  });
  EXPECT_THROW(UsageReportManager::Report("KEY-1", MakeEvents(1), 3, later.get_token()),
               OperationCanceledError);
}

TEST(UsageResultTest, IsRetryableOnlyForPassingCodesComparedExactly) {
  struct Case {
    bool Success;
    std::optional<std::string> Code;
    bool Retryable;
  };
  // Codes are compared exactly here, so "servererror" is not retryable, although the meter's
  // record accepts it. InternalError is missing from the retryable codes as well, and a success is
  // never retryable whatever its code.
  const Case cases[] = {{false, "NetworkError", true},   {false, "ServerError", true},
                        {false, "RateLimited", true},    {false, "servererror", false},
                        {false, "InternalError", false}, {false, std::nullopt, false},
                        {true, "ServerError", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code.value_or("<none>"));
    UsageReportResult result;
    result.Success = c.Success;
    result.ErrorCode = c.Code;
    EXPECT_EQ(result.IsRetryable(), c.Retryable);
  }
}

}  // namespace
}  // namespace quenvira::test
