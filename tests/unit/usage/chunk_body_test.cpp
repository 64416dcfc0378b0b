// A chunk's body is written straight from the caller's events; it must be byte for byte the
// serialized request the managers used to build.
#include <gtest/gtest.h>

#include "core/utf8.h"
#include "usage/usage_report_manager.h"

namespace quenvira {
namespace {

// The event as the request record carries it.
UsageReportEvent ToReportEvent(const UsageEvent& event) {
  UsageReportEvent sent;
  sent.EventId = Trim(event.EventId);
  sent.Meter = IsNullOrWhiteSpace(event.Meter) ? std::string("llm") : Trim(event.Meter);
  sent.Model = Trim(event.Model);
  sent.InputTokens = event.InputTokens;
  sent.OutputTokens = event.OutputTokens;
  sent.CachedInputTokens = event.CachedInputTokens;
  sent.CacheWriteTokens = event.CacheWriteTokens;
  sent.ReasoningTokens = event.ReasoningTokens;
  sent.Quantity = event.Quantity;
  if (event.OccurredAt) sent.OccurredAt = UsageReportManager::ToUtc(*event.OccurredAt);
  return sent;
}

TEST(RequestBody, SameBytesAsTheSerializedRequest) {
  std::vector<UsageEvent> events(4);
  events[0].EventId = "  e-1\t";
  events[0].InputTokens = 9223372036854775807;
  events[0].Quantity = -5;
  events[1].EventId = "\xe6\x97\xa5\"<&>'+`\\\n\x01";
  events[1].Meter = " \xe3\x80\x80";  // blank: the default meter
  events[1].Model = " m ";
  events[1].OccurredAt = DateTime::FromParts(2025, 3, 1, 8, 0, 0, 1234500, DateTimeKind::Utc);
  events[2].Meter = "pages";
  events[2].OccurredAt = DateTime::FromParts(2025, 3, 1, 8, 0, 0, 0, DateTimeKind::Unspecified);
  events[3].EventId = "\xff bad";
  events[3].OccurredAt = DateTime::FromParts(2025, 7, 1, 23, 59, 59, 0, DateTimeKind::Local);
  for (std::size_t n = 0; n <= events.size(); ++n) {
    SCOPED_TRACE(n);
    const std::span<const UsageEvent> chunk(events.data(), n);
    UsageReportRequest request;
    for (const auto& event : chunk)
      request.Events.push_back(ToReportEvent(event));
    EXPECT_EQ(UsageReportManager::RequestBody(chunk), SdkJson::Serialize(request));
  }
}

}  // namespace
}  // namespace quenvira
