/*
 * Drives the handle-based JSON entry points and the readers that turn their text arguments into
 * typed values. Creating a client parses the options, puts the client in the table behind
 * ClientTable::Shared() and answers with its handle; later calls pass that handle back, and
 * failures arrive as an error object in the reply. The four NativeApi tests expect the first
 * client to get handle 1, so each has to start with an unused table. The argument tests call the
 * readers directly, where bad input surfaces as an ArgumentFault.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "client/license_client.h"
#include "native/arguments.h"
#include "native/client_table.h"
#include "native/native_api.h"
#include "native/usage_arguments.h"

namespace quenvira::detail {
namespace {

std::string Create(const std::optional<std::string>& options) {
  return NativeApi::CreateClient(options);
}

TEST(NativeApi, HandlesCountFromOneAcrossFailures) {
  EXPECT_EQ(Create(std::nullopt), R"({"ok":true,"handle":1})");
  EXPECT_EQ(Create(""), R"({"ok":true,"handle":2})");
  EXPECT_EQ(Create("{}"), R"({"ok":true,"handle":3})");
  // Well-formed JSON that is not an object is still accepted as options.
  EXPECT_EQ(Create("[1,2]"), R"({"ok":true,"handle":4})");
  // An unclosed object, a trailing comma, a second value, a comment and a cut-off literal: the
  // parser is strict about each.
  for (const char* bad : {"{", "{\"a\":1,}", "{} {}", "{/*c*/}", "nul"}) {
    SCOPED_TRACE(bad);
    auto reply = Create(bad);
    // Only the prefix is fixed; the parser's own description follows it.
    EXPECT_TRUE(reply.starts_with(
        R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid client options: )"))
        << reply;
  }
  // Four clients came before, so 5 shows that the five failures used up no numbers.
  EXPECT_EQ(Create("  "), R"({"ok":true,"handle":5})");
}

TEST(NativeApi, OptionsFillTheRecord) {
  Create(
      R"({"licenseKey":" K-1 ","serverEndpoint":"https://s.net","apiKey":"a","enableLogging":"true"})");
  auto client = ClientTable::Shared().Find(1);
  ASSERT_TRUE(client);
  // The key is stored with its surrounding spaces, untrimmed.
  EXPECT_EQ(client->Options().LicenseKey, " K-1 ");
  EXPECT_EQ(client->Options().ServerEndpoint, "https://s.net");
  EXPECT_EQ(client->Options().ApiKey, "a");
  EXPECT_TRUE(client->Options().Logger);  // logging stays off: the null logger
  // A member of the wrong type or null reads as not given and does not fail the call.
  Create(R"({"licenseKey":5,"serverEndpoint":null})");
  auto second = ClientTable::Shared().Find(2);
  EXPECT_EQ(second->Options().LicenseKey, "");
  EXPECT_FALSE(second->Options().ServerEndpoint);
}

TEST(NativeApi, DisposeRemovesOnceAndUnknownHandlesAreNamed) {
  Create("{}");
  EXPECT_EQ(NativeApi::Dispose(1), R"({"ok":true})");
  EXPECT_EQ(
      NativeApi::Dispose(1),
      R"({"ok":false,"error":{"code":"InvalidHandle","message":"No client with handle 1."}})");
  EXPECT_EQ(
      NativeApi::MeterBalance(0),
      R"({"ok":false,"error":{"code":"InvalidHandle","message":"No client with handle 0."}})");
  // The argument is invalid too, yet the reply names the handle, so the handle error takes
  // precedence.
  EXPECT_EQ(
      NativeApi::ReportUsage(-7, "not json"),
      R"({"ok":false,"error":{"code":"InvalidHandle","message":"No client with handle -7."}})");
  // Handle 1 is free again but is not reused, so a stale handle cannot reach a newer client.
  EXPECT_EQ(Create("{}"), R"({"ok":true,"handle":2})");
}

TEST(NativeApi, ConcurrentCreationGivesDistinctHandlesEachWithItsOwnClient) {
  constexpr int kThreads = 16, kPerThread = 25;
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread appends only to its own inner vector, so no lock
  // is needed.
  std::vector<std::vector<std::int64_t>> handles(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &handles] {
      for (int i = 0; i < kPerThread; ++i) {
        // With i below 25, t * 1000 + i is unique: thread 3 at step 4 gives key-3004.
        auto reply = Create(R"({"licenseKey":"key-)" + std::to_string(t * 1000 + i) + R"("})");
        auto at = reply.find("\"handle\":");
        // Skips the 9 characters of "handle": and lets stoll stop at the closing brace.
        handles[t].push_back(std::stoll(reply.substr(at + 9)));
      }
    });
  }
  for (auto& th : threads)
    th.join();
  std::set<std::int64_t> all;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const auto handle = handles[t][i];
      all.insert(handle);
      auto client = ClientTable::Shared().Find(handle);
      ASSERT_TRUE(client);
      EXPECT_EQ(client->Options().LicenseKey, "key-" + std::to_string(t * 1000 + i));
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(*all.begin(), 1);
  // With 400 distinct handles, a lowest of 1 and a highest of 400 leave no gaps.
  EXPECT_EQ(*all.rbegin(), kThreads * kPerThread);
}

TEST(Arguments, TextAndDateReaders) {
  auto root =
      ReadArgument(R"({"a":"x","n":5,"a2":"y","a2":"z","d":"2025-03-01T10:00:00+02:00","e":""})");
  EXPECT_EQ(StringMember(root, "a"), "x");
  EXPECT_EQ(StringMember(root, "n"), std::nullopt);
  // The last of two equal names wins, and names are matched by exact letter case.
  EXPECT_EQ(StringMember(root, "a2"), "z");
  EXPECT_EQ(StringMember(root, "A"), std::nullopt);
  auto d = DateMember(root, "d");
  ASSERT_TRUE(d);
  // The offset is applied: 10:00 at +02:00 becomes 08:00 UTC.
  EXPECT_EQ(FormatRoundTrip(*d), "2025-03-01T08:00:00.0000000Z");
  EXPECT_EQ(DateMember(root, "e"), std::nullopt);
  EXPECT_THROW(DateMember(ReadArgument(R"({"d":"tomorrow"})"), "d"), ArgumentFault);
  for (const char* blank : {"", " \t\n"})
    EXPECT_TRUE(ReadArgument(std::string(blank)).IsObject());
  // About a million open brackets must end in a fault and not exhaust the stack.
  EXPECT_THROW(ReadArgument(std::string(1 << 20, '[')), ArgumentFault);
}

TEST(UsageArguments, EventsShapesAndFormats) {
  auto events = ParseUsageEvents(ReadArgument(
      R"({"events":[{"eventId":"e1","inputTokens":10,"outputTokens":"10","occurredAt":""},{"meter":"pages","quantity":-3}]})"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Meter, "llm");
  EXPECT_EQ(events[0].InputTokens, 10);
  // A count given as text reads as 0, whereas a fractional number is a fault.
  EXPECT_EQ(events[0].OutputTokens, 0);
  EXPECT_FALSE(events[0].OccurredAt);
  EXPECT_EQ(events[1].EventId, "");
  EXPECT_EQ(events[1].Quantity, -3);
  EXPECT_TRUE(ParseUsageEvents(ReadArgument("[]")).empty());

  struct Case {
    const char* text;
    const char* message;  // nullptr: any description
  };
  // Even 1.0 and 1e3 are refused, though their values are whole.
  const Case faults[] = {
      {"{}", "expected an object with an events array"},
      {R"({"events":{}})", "expected an object with an events array"},
      {"5", "expected an object with an events array"},
      {"[1]", "each event must be an object"},
      {R"([{"inputTokens":1.5}])", nullptr},
      {R"([{"inputTokens":1.0}])", nullptr},
      {R"([{"inputTokens":1e3}])", nullptr},
      {R"([{"quantity":99999999999999999999}])", nullptr},
      {R"([{"occurredAt":"31/31/2025"}])", nullptr},
  };
  for (const auto& c : faults) {
    SCOPED_TRACE(c.text);
    try {
      ParseUsageEvents(ReadArgument(std::string(c.text)));
      ADD_FAILURE() << "no fault";
    } catch (const ArgumentFault& fault) {
      if (c.message) {
        EXPECT_STREQ(fault.what(), c.message);
      }
    }
  }
}

TEST(UsageArguments, ConsumeRequest) {
  auto args =
      ParseConsumeArguments(ReadArgument(R"({"feature":"f","operationId":"o","quantity":"5"})"));
  // The text "5" is ignored, which leaves the default of 1.
  EXPECT_EQ(args.Quantity, 1);
  EXPECT_EQ(ParseConsumeArguments(ReadArgument(R"({"quantity":7})")).Quantity, 7);
  // 3000000000 lies beyond the signed 32-bit limit of 2147483647.
  for (const char* bad : {R"({"quantity":2.5})", R"({"quantity":3000000000})", "[1]", "\"x\""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseConsumeArguments(ReadArgument(std::string(bad))), ArgumentFault);
  }
}

}  // namespace
}  // namespace quenvira::detail
