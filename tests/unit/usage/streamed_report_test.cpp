// A report through the C boundary reads its events a chunk at a time from the caller's text and
// writes the verdicts straight into the reply: a fault anywhere must still send nothing, and every
// reply must be the one the events read whole and the verdicts gathered whole give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "native/native_api.h"
#include "native/reply.h"
#include "native/reply_payloads.h"
#include "native/usage_arguments.h"
#include "native/usage_events_reader.h"
#include "usage_fixture.h"

namespace quenvira::test {
namespace {

using detail::NativeApi;

constexpr char kEvents[] = "/api/usage/v1/app/events";
constexpr char kKey[] = "KEY-STREAM-1";

std::string EventsText(int count, const std::string& last = {}) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += i == count - 1 && !last.empty()
                ? last
                : R"({"eventId":"e)" + std::to_string(i) + R"(","model":"gpt","inputTokens":1})";
  }
  return text + "]";
}

// The reply of the events read whole and every verdict gathered before the reply is written.
std::string WholeReply(const std::string& text) {
  std::vector<UsageEvent> events;
  if (auto fault = detail::ReadUsageEventsOrReply(text, events)) return *fault;
  const UsageReportResult result = UsageReportManager::Report(kKey, events, 3, {});
  if (!result.Success && result.Results.empty())
    return detail::Error(result.ErrorCode.value_or("RequestFailed"),
                         result.Message.value_or("The usage report failed."),
                         detail::NetworkDetail(result.ErrorCode, result.Detail));
  return detail::Ok([&](JsonWriter& w) {
    w.Key("result");
    detail::WriteReportResult(w, result);
  });
}

std::vector<std::string> SentIds(const standin::ReceivedRequest& request) {
  const JsonValue body = SdkJson::DeserializeElement(request.Body);
  std::vector<std::string> ids;
  for (const auto& event : body.Find("events")->Items())
    ids.push_back(event.Find("eventId")->Text());
  return ids;
}

class StreamedReportTest : public ServiceTest {
 protected:
  // A new client each time: a client points the process at its endpoint on its first call.
  std::string Streamed(const std::string& text) {
    const std::string created =
        NativeApi::CreateClient(std::string(R"({"licenseKey":")") + kKey +
                                R"(","serverEndpoint":")" + service.BaseUrl() + R"("})");
    const auto handle = SdkJson::DeserializeElement(created).Find("handle")->Text();
    return std::string(NativeApi::ReportUsage(std::stoll(handle), text).View());
  }
};

TEST_F(StreamedReportTest, AFaultInTheLastEventSendsNothing) {
  const std::string lasts[] = {
      R"({"eventId":"last","inputTokens":1.5})",                // a count no integer
      R"({"eventId":"last","occurredAt":"yesterday"})",         // no date
      R"({"eventId":"last","quantity":99999999999999999999})",  // out of range
      R"(7)",                                                   // no object
      R"({"eventId":"last")",                                   // the text cut short
  };
  for (const auto& last : lasts) {
    SCOPED_TRACE(last);
    const std::string text = EventsText(250, last);
    const std::string reply = Streamed(text);
    EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":{"code":"InvalidArgument",)")) << reply;
    EXPECT_EQ(reply, WholeReply(text));
    EXPECT_TRUE(service.RequestsTo(kEvents).empty());
  }
}

TEST_F(StreamedReportTest, RepliesAreTheOnesOfTheWholeReading) {
  using Scripting = std::function<void(standin::StandInService&)>;
  const auto busy = standin::ScriptedAnswer::Reply(503, R"({"message":"Busy now"})");
  struct Case {
    const char* Name;
    int Events;
    Scripting Script;
  };
  const Case cases[] = {
      {"every chunk accepted", 250, [](auto&) {}},
      {"one event", 1, [](auto&) {}},
      {"the third chunk fails for good", 250,
       [&](auto& s) {
         s.Script(kEvents, {});
         s.Script(kEvents, {});
         for (int i = 0; i < 3; ++i)
           s.Script(kEvents, busy);
       }},
      {"the service gone after the first chunk", 200,
       [](auto& s) {
         s.Script(kEvents, {});
         // Two drops an attempt: curl sends once more on a new connection after the first.
         for (int i = 0; i < 6; ++i) {
           standin::ScriptedAnswer drop;
           drop.DropConnection = true;
           s.Script(kEvents, drop);
         }
       }},
      {"the second chunk refused", 300,
       [](auto& s) {
         s.Script(kEvents, {});
         s.Script(kEvents, standin::ScriptedAnswer::Reply(400, R"({"message":"chunk refused"})"));
       }},
      {"the first chunk fails: no verdicts", 150, [&](auto& s) { s.FailNext(3, 503, kEvents); }},
      {"verdicts of every kind", 120,
       [](auto& s) {
         s.Script(kEvents,
                  standin::ScriptedAnswer::Reply(
                      200, R"({"data":{"results":[{"eventId":"a","status":"accepted"},)"
                           R"({"eventId":"b","status":"duplicate"},{"eventId":"c\u00e9",)"
                           R"("status":"quarantined","code":"Review","message":"held <here>"},)"
                           R"({"status":"rejected"}]}})"));
         s.Script(kEvents, standin::ScriptedAnswer::Reply(200, R"({"data":{"results":[]}})"));
       }},
      {"no verdicts at all", 150,
       [](auto& s) {
         for (int i = 0; i < 2; ++i)
           s.Script(kEvents, standin::ScriptedAnswer::Reply(200, R"({"data":{"results":null}})"));
       }},
  };
  // The same script against a service of its own for each reading, so that neither sees the
  // other's events as duplicates (both see the same ones of the cases before).
  standin::StandInService whole;
  whole.Start({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = EventsText(c.Events);
    c.Script(service);
    c.Script(whole);
    const std::string streamed = Streamed(text);
    PointAt(whole.BaseUrl());
    EXPECT_EQ(streamed, WholeReply(text));
    EXPECT_EQ(service.RequestsTo(kEvents).size(), whole.RequestsTo(kEvents).size());
    for (auto* s : {&service, &whole}) {
      s->ClearScripts();
      s->ClearRequests();
    }
  }
  whole.Stop();
}

TEST_F(StreamedReportTest, ARetriedChunkIsTheSameBodyOfTheSameIds) {
  service.Script(kEvents, {});
  service.Script(kEvents, standin::ScriptedAnswer::Reply(503));
  service.Script(kEvents, standin::ScriptedAnswer::Reply(429));
  const std::string reply = Streamed(EventsText(250));
  EXPECT_TRUE(reply.starts_with(R"({"ok":true,"result":{"success":true,"errorCode":null,)"
                                R"("message":null,"accepted":250,)"))
      << reply.substr(0, 200);

  const auto posts = service.RequestsTo(kEvents);
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_EQ(posts[2].Body, posts[1].Body);
  EXPECT_EQ(posts[3].Body, posts[1].Body);
  const auto ids = SentIds(posts[1]);
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.front(), "e100");
  EXPECT_EQ(ids.back(), "e199");
  EXPECT_EQ(SentIds(posts[4]).front(), "e200");
  EXPECT_EQ(Waits(), (std::vector<Ms>{Ms(500), Ms(1000)}));
}

}  // namespace
}  // namespace quenvira::test
