// A chunk's body is written straight from the caller's events; it must be byte for byte the
// serialized request the managers used to build.
#include <gtest/gtest.h>

#include "usage/usage_report_manager.h"

namespace quenvira {
namespace {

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
      request.Events.push_back(UsageReportManager::ToReportEvent(event));
    EXPECT_EQ(UsageReportManager::RequestBody(chunk), SdkJson::Serialize(request));
  }
}

}  // namespace
}  // namespace quenvira
