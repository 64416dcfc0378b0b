// The request body of a usage report: the events of one chunk, as the service reads them.
#include "usage/usage_report_manager.h"

#include "core/utf8.h"
#include "json/json_bulk_writer.h"

namespace quenvira {

DateTime UsageReportManager::ToUtc(const DateTime& value) {
  return value.ToUtc();
}

std::string UsageReportManager::RequestBody(std::span<const UsageEvent> chunk) {
  // The bytes SdkJson::Serialize(UsageReportRequest) gives for the events as records, written
  // straight from the events: the trimmed texts are views, each event goes into room made once.
  constexpr std::size_t kEventRoom = 400;  // names, punctuation and six counts
  JsonBulkWriter w(64 + chunk.size() * 200);
  w.Raw("{\"events\":[");
  bool first = true;
  for (const auto& event : chunk) {
    const std::string_view eventId = TrimView(event.EventId);
    std::string_view meter = TrimView(event.Meter);
    if (meter.empty()) meter = "llm";
    const std::string_view model = TrimView(event.Model);
    const std::string date = event.OccurredAt ? FormatTrimmed(ToUtc(*event.OccurredAt)) : "";
    char* at = w.Room(kEventRoom + date.size() +
                      JsonStringRoom(eventId.size() + meter.size() + model.size()));
    if (!first) *at++ = ',';
    first = false;
    at = PutRaw(at, "{\"eventId\":");
    at = WriteJsonString(at, eventId);
    at = PutRaw(at, ",\"meter\":");
    at = WriteJsonString(at, meter);
    at = PutRaw(at, ",\"model\":");
    at = WriteJsonString(at, model);
    at = PutRaw(at, ",\"inputTokens\":");
    at = PutInt(at, event.InputTokens);
    at = PutRaw(at, ",\"outputTokens\":");
    at = PutInt(at, event.OutputTokens);
    at = PutRaw(at, ",\"cachedInputTokens\":");
    at = PutInt(at, event.CachedInputTokens);
    at = PutRaw(at, ",\"cacheWriteTokens\":");
    at = PutInt(at, event.CacheWriteTokens);
    at = PutRaw(at, ",\"reasoningTokens\":");
    at = PutInt(at, event.ReasoningTokens);
    at = PutRaw(at, ",\"quantity\":");
    at = PutInt(at, event.Quantity);
    at = PutRaw(at, ",\"occurredAt\":");
    if (event.OccurredAt) {
      *at++ = '"';
      at = PutRaw(at, date);
      *at++ = '"';
    } else {
      at = PutRaw(at, "null");
    }
    *at++ = '}';
    w.Commit(at);
  }
  w.Raw("]}");
  return w.Take();
}

}  // namespace quenvira
