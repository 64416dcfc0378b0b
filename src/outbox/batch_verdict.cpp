#include "outbox/batch_verdict.h"

#include <map>

#include "json/json_writer.h"

namespace quenvira::detail {
namespace {

bool IsDone(std::string_view status) {
  return status == "accepted" || status == "duplicate";
}

bool IsRefused(std::string_view status) {
  return status == "rejected" || status == "quarantined";
}

}  // namespace

BatchFate FateOf(const UsageSendOutcome& outcome) {
  if (outcome.Result.Success) return BatchFate::Done;
  const int status = outcome.Status;
  if (status >= 400 && status <= 499 && status != 408 && status != 429) return BatchFate::Refused;
  return BatchFate::Retry;
}

std::optional<BatchVerdicts> MatchVerdicts(std::string_view body, const UsageReportResult& result,
                                           const DateTime& at) {
  JsonValue root;
  try {
    root = SdkJson::DeserializeElement(body);
  } catch (...) {
    return std::nullopt;
  }
  const JsonValue* events = root.Find("events");
  if (!events || !events->IsArray()) return std::nullopt;

  // The first usable verdict of an id counts; an id repeated in the batch shares it.
  std::map<std::string_view, const UsageEventResult*> verdicts;
  for (const auto& item : result.Results)
    if (!item.EventId.empty() && (IsDone(item.Status) || IsRefused(item.Status)))
      verdicts.try_emplace(item.EventId, &item);

  BatchVerdicts matched;
  JsonWriter rest;
  rest.BeginObject();
  rest.Key("events");
  rest.BeginArray();
  for (const JsonValue& event : events->Items()) {
    ++matched.Events;
    const JsonValue* id = event.Find("eventId");
    const auto found = id && id->IsString() ? verdicts.find(id->Text()) : verdicts.end();
    if (found == verdicts.end()) {
      rest.Value(event);
      ++matched.RestEvents;
      continue;
    }
    ++matched.Decided;
    const UsageEventResult& verdict = *found->second;
    if (IsRefused(verdict.Status))
      matched.Refused.push_back(
          {verdict.EventId, verdict.Status, verdict.Code, verdict.Message, at});
  }
  rest.EndArray();
  rest.EndObject();
  if (matched.RestEvents > 0) matched.RestBody = rest.Take();
  return matched;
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
