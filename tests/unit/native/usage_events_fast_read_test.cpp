// The events argument's fast reader against the full one: whatever it takes, it reads as the full
// reader does; what it declines (faults included) is left to that reader.
#include "native/usage_events_fast_read.h"

#include <gtest/gtest.h>

#include <string>

#include "native/arguments.h"
#include "native/usage_events_reader.h"

namespace quenvira::detail {
namespace {

void ExpectSame(const std::vector<UsageEvent>& fast, const std::vector<UsageEvent>& full) {
  ASSERT_EQ(fast.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fast[i].EventId, full[i].EventId);
    EXPECT_EQ(fast[i].Meter, full[i].Meter);
    EXPECT_EQ(fast[i].Model, full[i].Model);
    EXPECT_EQ(fast[i].InputTokens, full[i].InputTokens);
    EXPECT_EQ(fast[i].OutputTokens, full[i].OutputTokens);
    EXPECT_EQ(fast[i].CachedInputTokens, full[i].CachedInputTokens);
    EXPECT_EQ(fast[i].CacheWriteTokens, full[i].CacheWriteTokens);
    EXPECT_EQ(fast[i].ReasoningTokens, full[i].ReasoningTokens);
    EXPECT_EQ(fast[i].Quantity, full[i].Quantity);
    EXPECT_EQ(fast[i].OccurredAt, full[i].OccurredAt);
  }
}

TEST(UsageEventsFastRead, TakesTheShapeClientsWriteAndReadsAsTheFullReader) {
  const std::string taken[] = {
      R"({"events":[{"eventId":"e-1","model":"gpt-mini","inputTokens":1200,"outputTokens":350}]})",
      R"([{"eventId":"e-1","meter":"","model":"m","inputTokens":-1,"outputTokens":0,)"
      R"("cachedInputTokens":999999999999999999,"cacheWriteTokens":-999999999999999999,)"
      R"("reasoningTokens":4,"quantity":5,"occurredAt":"2026-01-02T03:04:05Z"}])",
      R"( { "events" : [ {}, {"occurredAt":null}, {"occurredAt":""}, {"meter":"tts"} ] } )",
      R"({"events":[]})",
      "[]",
      R"([{"eventId":"a b~!","model":"{[,:]}"},{"quantity":-0},{"quantity":0}])",
      R"([{"eventId":"e","occurredAt":"2026-01-02T03:04:05+02:00"}])",
      // Every member, then events that leave members out or give null and "" for the date.
      R"([{"eventId":"a","meter":"tts","model":"m","inputTokens":1,"outputTokens":2,)"
      R"("cachedInputTokens":3,"cacheWriteTokens":4,"reasoningTokens":5,"quantity":6,)"
      R"("occurredAt":"2026-01-02T03:04:05Z"},{"occurredAt":null},)"
      R"({"eventId":"b","occurredAt":"2026-01-02T03:04:05Z"},{"occurredAt":""},{}])",
  };
  for (const auto& text : taken) {
    SCOPED_TRACE(text);
    const auto fast = FastReadUsageEvents(text);
    ASSERT_TRUE(fast.has_value());
    ExpectSame(*fast, ReadUsageEventsFully(text));
    ExpectSame(ReadUsageEvents(text), ReadUsageEventsFully(text));

    // Checked, then read again through the cursor into one record written over each time, as a
    // report reads its chunks.
    const auto check = FastCheckUsageEvents(text);
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->Count, fast->size());
    FastEventsCursor cursor(text);
    std::vector<UsageEvent> again;
    UsageEvent record;
    while (cursor.Next(record))
      again.push_back(record);
    ExpectSame(again, *fast);
  }
}

TEST(UsageEventsFastRead, DeclinesAnythingElseAndTheFullReaderDecides) {
  const std::string declined[] = {
      "",
      "  ",
      "null",
      "{}",
      "5",
      R"("events")",
      R"({"events":null})",
      R"({"events":{}})",
      R"({"other":1,"events":[]})",                   // another root member
      R"({"events":[],"events":[{"eventId":"e"}]})",  // the last events member counts
      R"({"events":[],"other":1})",
      R"([{"model":"m","eventId":"e"}])",    // another order
      R"([{"eventId":"a","eventId":"b"}])",  // a repeat: the last one counts
      R"([{"EventId":"e"}])",                // another letter case
      R"([{"eventId":"e","note":"x"}])",     // a member the reader ignores
      R"([{"eventId":5}])",                  // a text as a number: read as ""
      R"([{"inputTokens":"5"}])",            // a count as text: read as 0
      R"([{"inputTokens":1.5}])",            // not an integer: a fault
      R"([{"inputTokens":1e3}])",
      R"([{"inputTokens":18446744073709551615}])",  // beyond int64: a fault
      R"([{"inputTokens":9223372036854775807}])",   // 19 digits: in range, left to the full reader
      R"([{"inputTokens":123456789012345678901234567890}])",
      R"([{"inputTokens":01}])",
      R"([{"inputTokens":-}])",
      R"([{"inputTokens":+1}])",
      R"([{"eventId":"\u00e9\"\\","model":"\t"}])",  // escapes
      "[{\"eventId\":\"\xc3\xa9\"}]",                // beyond ASCII
      "[{\"eventId\":\"a\tb\"}]",                    // a control character
      R"([{"eventId":"e"})",
      R"([{"eventId":"e)",
      R"({"events":[{}])",
      R"([{"occurredAt":nul}])",
      R"([{"quantity":true}])",
      R"([{"eventId":null}])",
      R"([{"occurredAt":"yesterday"}])",  // no date: a fault
      R"([{"occurredAt":5}])",
      R"([{"eventId":"e","model":{"a":1}}])",
      R"([{"eventId":["e"]}])",
      "[1]",
      R"(["e"])",
      "[[]]",
      "[null]",
      R"([{"eventId":"e"},])",  // a syntax fault
      R"([{"eventId":"e"}] x)",
      "[{\"eventId\":\"\xff\"}]",  // invalid UTF-8
  };
  for (const auto& text : declined) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(FastReadUsageEvents(text).has_value());
    // Through the usual entry the full reader's answer stands, a fault with its own words.
    std::optional<std::vector<UsageEvent>> full;
    std::string fullFault, fault;
    try {
      full = ReadUsageEventsFully(text);
    } catch (const ArgumentFault& f) {
      fullFault = f.what();
    }
    try {
      const auto events = ReadUsageEvents(text);
      ASSERT_TRUE(full.has_value());
      ExpectSame(events, *full);
    } catch (const ArgumentFault& f) {
      fault = f.what();
    }
    EXPECT_EQ(fault, fullFault);
  }
}

}  // namespace
}  // namespace quenvira::detail
