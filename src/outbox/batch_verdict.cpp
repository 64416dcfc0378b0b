#include "outbox/batch_verdict.h"

namespace quenvira::detail {

BatchFate FateOf(const UsageSendOutcome& outcome) {
  if (outcome.Result.Success) return BatchFate::Done;
  const int status = outcome.Status;
  if (status >= 400 && status <= 499 && status != 408 && status != 429) return BatchFate::Refused;
  return BatchFate::Retry;
}

std::vector<RefusedEvent> RefusedVerdicts(const UsageReportResult& result, const DateTime& at) {
  std::vector<RefusedEvent> refused;
  for (const auto& item : result.Results)
    if (item.Status == "rejected" || item.Status == "quarantined")
      refused.push_back({item.EventId, item.Status, item.Code, item.Message, at});
  return refused;
}

std::vector<RefusedEvent> RefusedBatch(std::string_view body, const UsageReportResult& result,
                                       const DateTime& at) {
  std::vector<RefusedEvent> refused;
  try {
    const JsonValue root = SdkJson::DeserializeElement(body);
    const JsonValue* events = root.Find("events");
    if (events && events->IsArray()) {
      for (const JsonValue& event : events->Items()) {
        const JsonValue* id = event.Find("eventId");
        refused.push_back({id && id->IsString() ? id->Text() : std::string(), "failed",
                           result.ErrorCode, result.Message, at});
      }
      return refused;
    }
  } catch (...) {
    // A body that cannot be read still leaves a trace in the list.
  }
  refused.push_back({"", "failed", result.ErrorCode, result.Message, at});
  return refused;
}

}  // namespace quenvira::detail
