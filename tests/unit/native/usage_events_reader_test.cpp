// The one-pass events reader against the DOM reader it replaces: the same events, or the same
// first fault, for every input.
#include "native/usage_events_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/date_time.h"
#include "core/utf8.h"
#include "native/arguments.h"
#include "native/usage_arguments.h"

namespace quenvira::detail {
namespace {

// Each event as one line of text, or the fault's message.
std::string Render(const std::vector<UsageEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    // The kind is written as a number after the time, so two times that format alike but differ in
    // kind still compare unequal. A missing time becomes "-".
    out += e.EventId + "|" + e.Meter + "|" + e.Model + "|" + std::to_string(e.InputTokens) + "|" +
           std::to_string(e.OutputTokens) + "|" + std::to_string(e.CachedInputTokens) + "|" +
           std::to_string(e.CacheWriteTokens) + "|" + std::to_string(e.ReasoningTokens) + "|" +
           std::to_string(e.Quantity) + "|" +
           (e.OccurredAt ? FormatRoundTrip(*e.OccurredAt) +
                               std::to_string(static_cast<int>(e.OccurredAt->Kind))
                         : "-") +
           "\n";
  }
  return out;
}

// The read runs inside the try, so its fault turns into text that can be compared like a result.
// The two prefixes keep an empty event list apart from a fault. Only ArgumentFault is caught:
// anything else a reader throws escapes and fails the test.
template <class Read>
std::string Outcome(Read&& read) {
  try {
    return "events:\n" + Render(read());
  } catch (const ArgumentFault& fault) {
    return std::string("fault: ") + fault.what();
  }
}

// The DOM reader's outcome is the expected value, so no case states its own result. No text at all
// is a separate input from an empty one.
void ExpectSame(const std::optional<std::string>& text) {
  SCOPED_TRACE(text ? *text : "(none)");
  const std::string dom = Outcome([&] { return ParseUsageEvents(ReadArgument(text)); });
  // The view borrows from `text`, which outlives both reads.
  const std::optional<std::string_view> view =
      text ? std::optional<std::string_view>(*text) : std::nullopt;
  EXPECT_EQ(Outcome([&] { return ReadUsageEvents(view); }), dom);
}

TEST(UsageEventsReader, AgreesWithTheDomReader) {
  // Some inputs hold two faults and appear again with the order swapped, such as a number among
  // the events before and after a fractional count, so that the choice of the first fault is
  // compared too. The counts sit on the edges of a signed 64-bit integer: 9223372036854775807 is
  // the largest, and the next case is one more.
  const char* const cases[] = {
      // shapes
      "",
      " \t\n",
      "{}",
      "[]",
      "5",
      "\"x\"",
      "null",
      "true",
      R"({"events":{}})",
      R"({"events":5})",
      R"({"events":null})",
      R"({"events":[]})",
      R"({"events":[{}]})",
      "[1]",
      "[[]]",
      "[null]",
      R"([{},2,{"inputTokens":1.5}])",
      R"([{"inputTokens":1.5},2])",
      "  [ {\"eventId\":\"a\"} ]\r\n",
      // the last occurrence counts; other members and nesting are skipped
      R"({"events":[1],"events":[{"eventId":"a"}]})",
      R"({"events":[{"eventId":"a"}],"events":null})",
      R"({"events":[{"eventId":"a"}],"events":{"x":[1]}})",
      R"([{"eventId":"a","eventId":5},{"eventId":5,"eventId":"b"}])",
      R"([{"inputTokens":1.5,"inputTokens":3}])",
      R"([{"eventId":{"eventId":"x"},"model":["m"],"meta":{"inputTokens":1.5,"a":[{"b":2}]}}])",
      R"({"x":{"events":[1]},"events":[{"eventId":"b"}],"y":[[1],{"events":2}]})",
      R"({"events":[{"eventId":"a"}],"x":{"a":1},"y":[1,2],"z":"s"})",
      R"({"a":[[{"inputTokens":1.5}]],"events":[[{"eventId":"a"}]]})",
      // texts: escapes, non-ASCII, blanks, other kinds
      R"([{"event\u0049d":"\u00e9x\n","meter":"","model":"m\"q\\","EventId":"no"}])",
      R"([{"eventId":"日本語 \ud83d\ude00","meter":" pages ","model":null}])",
      R"([{"eventId":true,"meter":5,"model":{}}])",
      // counts
      R"([{"inputTokens":-0,"outputTokens":9223372036854775807,"quantity":-9223372036854775808}])",
      R"([{"inputTokens":9223372036854775808}])",
      R"([{"outputTokens":-9223372036854775809}])",
      R"([{"quantity":18446744073709551616,"inputTokens":3}])",
      R"([{"inputTokens":3,"inputTokens":2.5},{"inputTokens":2.5,"inputTokens":4}])",
      R"([{"reasoningTokens":1e3}])",
      R"([{"cacheWriteTokens":1.0}])",
      R"([{"cachedInputTokens":-1.5E-3}])",
      R"([{"inputTokens":"10","outputTokens":true,"quantity":null,"reasoningTokens":[1]}])",
      R"([{"occurredAt":"bad","quantity":1.5,"inputTokens":2.5}])",
      R"([{"occurredAt":"bad","quantity":1.5}])",
      R"([{"eventId":"a"},{"quantity":1e400}])",
      // dates
      R"([{"occurredAt":"2025-03-01T08:00:00Z"},{"occurredAt":"2025-03-01T08:00:00+02:00"}])",
      R"([{"occurredAt":"2025-03-01T08:00:00.1234567"},{"occurredAt":""},{"occurredAt":5}])",
      R"([{"occurredAt":"tomorrow"}])",
      R"([{"occurredAt":"2025-02-30T00:00:00Z"}])",
      // syntax faults win over every other fault
      R"([{"a":1},])",
      R"([{"a":1})",
      "[1] x",
      R"([{"a":1}] [2])",
      "/*c*/[]",
      R"({"events":[1],})",
      "[1, {",
      R"(["\ud800"])",
      "[\"a\x01\"]",
      "[\"\xff\"]",
      "{\"events\"}",
      "[01]",
      "[-]",
      "[1.]",
      "{'a':1}",
  };
  for (const char* text : cases)
    ExpectSame(std::string(text));
  ExpectSame(std::nullopt);
  // The nesting here is 65 deep. The next input is 64 deep: 1 + 62 arrays and the object inside
  // them. The pair lies on either side of that step.
  ExpectSame(std::string(65, '[') + std::string(65, ']'));
  ExpectSame("[" + std::string(62, '[') + "{}" + std::string(62, ']') + "]");
  // 65536 opening braces. The second one already stands where a member name must, so the text is
  // broken at its second byte however long it is.
  ExpectSame(std::string(1 << 16, '{'));
}

TEST(UsageEventsReader, LongInputsAgree) {
  // Left without its closing "]}", so that each call below can end it differently.
  std::string many = "{\"events\":[";
  for (int i = 0; i < 3000; ++i) {
    if (i) many += ',';
    many += R"({"eventId":"event-with-a-rather-long-identifier-)" + std::to_string(i) +
            R"(","model":"gpt\u00e9-)" + std::to_string(i % 7) + R"(","inputTokens":)" +
            std::to_string(i * 37) + R"(,"occurredAt":"2025-03-01T08:00:)" +
            std::to_string(10 + i % 50) + "Z\"}";
  }
  ExpectSame(many + "]}");
  // The fractional quantity comes after 3000 good events, so the difference shows only near the
  // end of a long text.
  ExpectSame(many + ",{\"quantity\":0.5}]}");
  // The same text without the outer closing brace: it is now malformed as well, which a single
  // pass learns only after it has met the fraction.
  ExpectSame(many + ",{\"quantity\":0.5}]");
}

// The expected value is derived: a text is valid exactly when lossy decoding leaves it unchanged.
TEST(Utf8, ValidityMatchesTheLossyDecoder) {
  // Besides cut-off, overlong, surrogate and out-of-range sequences, two cases put a multi-byte
  // sequence after seven and after eight ASCII bytes. The last is U+FFFD itself, which is valid
  // although decoders also use it as the replacement.
  const char* const cases[] = {
      "",
      "plain ascii text longer than eight",
      "caf\xc3\xa9",
      "\xe6\x97\xa5\xe6\x9c\xac",
      "\xf0\x9f\x98\x80",
      "\xc3",
      "\xc0\xaf",
      "\xe0\x80\xaf",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\x80",
      "abcdefg\xc3\xa9",
      "abcdefgh\xe2\x82",
      "\xef\xbf\xbd",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsValidUtf8(text), DecodeUtf8Lossy(text) == text);
  }
}

}  // namespace
}  // namespace quenvira::detail
