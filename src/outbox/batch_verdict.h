#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outbox/outbox_record.h"
#include "usage/usage_report_manager.h"

namespace quenvira::detail {

// What the sender does with a batch after one request.
enum class BatchFate {
  Done,     // the service answered with verdicts: see BatchVerdicts for which events they cover
  Refused,  // an answer that a retry would not change: the whole batch goes to the refused list
  Retry,    // no answer, or one that may pass (5xx, 408, 429, an unreadable success)
};

BatchFate FateOf(const UsageSendOutcome& outcome);

// A batch's events matched with the verdicts of a usable answer. Accepted and duplicate events
// are done; rejected and quarantined ones are refused; an event without a verdict of those four
// (none at all, or one the service has no such word for) stays pending.
struct BatchVerdicts {
  std::int64_t Events = 0;   // in the batch
  std::int64_t Decided = 0;  // with a verdict
  std::vector<RefusedEvent> Refused;
  // The request body of the events still pending, as they were (same ids); none when every
  // event has its verdict.
  std::optional<std::string> RestBody;
  std::int64_t RestEvents = 0;

  bool Complete() const { return !RestBody; }
};

// None when the batch's body cannot be read as the request it was written as.
std::optional<BatchVerdicts> MatchVerdicts(std::string_view body, const UsageReportResult& result,
                                           const DateTime& at);
// Every event of a refused batch, by the ids in its body, with the failure's code and message;
// one entry without id when the body cannot be read.
std::vector<RefusedEvent> RefusedBatch(std::string_view body, const UsageReportResult& result,
                                       const DateTime& at);

}  // namespace quenvira::detail
