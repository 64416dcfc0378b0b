#pragma once

#include <string_view>
#include <vector>

#include "outbox/outbox_record.h"
#include "usage/usage_report_manager.h"

namespace quenvira::detail {

// What the sender does with a batch after one request.
enum class BatchFate {
  Done,     // the service answered with verdicts: the batch leaves, refused events are kept
  Refused,  // an answer that a retry would not change: the whole batch goes to the refused list
  Retry,    // no answer, or one that may pass (5xx, 408, 429, an unreadable success)
};

BatchFate FateOf(const UsageSendOutcome& outcome);

// The rejected and quarantined verdicts of a done batch.
std::vector<RefusedEvent> RefusedVerdicts(const UsageReportResult& result, const DateTime& at);
// Every event of a refused batch, by the ids in its body, with the failure's code and message;
// one entry without id when the body cannot be read.
std::vector<RefusedEvent> RefusedBatch(std::string_view body, const UsageReportResult& result,
                                       const DateTime& at);

}  // namespace quenvira::detail
