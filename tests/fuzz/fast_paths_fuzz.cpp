// The fast paths against the usual readers on the same input: whatever a fast path takes, it must
// give what the usual reader gives. Input: an answer's body, read as a balance answer (the reply
// text compared, of the byte scan and of the parser behind it), as a consume answer with a success
// and with a failed status (the reply text and the outcome compared), and as a usage report answer
// (the verdicts compared); and the same bytes as a usage events argument (the events compared) and
// as a consume argument (the arguments compared).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "native/arguments.h"
#include "native/balance_fast_reply.h"
#include "native/consume_arguments_fast_read.h"
#include "native/debit_fast_reply.h"
#include "native/reply.h"
#include "native/reply_payloads.h"
#include "native/usage_events_fast_read.h"
#include "native/usage_events_reader.h"
#include "transport/api_envelope.h"
#include "usage/meter_manager.h"
#include "usage/verdicts_fast_read.h"

using namespace quenvira;
using quenvira::fuzz::Require;

namespace {

bool Same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

void CheckVerdicts(std::string_view answer) {
  const auto fast = FastReadVerdicts(answer);
  if (!fast) return;
  const auto usual = TryDeserialize<RecordVerdicts>(answer);
  Require(usual && usual->Data, "the fast verdicts reader took what the usual one refuses", answer);
  const RecordVerdicts& u = *usual->Data;
  Require(fast->Accepted == u.Accepted && fast->Duplicates == u.Duplicates &&
              fast->Quarantined == u.Quarantined && fast->Rejected == u.Rejected,
          "the verdict counts differ", answer);
  Require(fast->Results.size() == u.Results.size(), "the verdicts differ in number", answer);
  for (std::size_t i = 0; i < u.Results.size(); ++i) {
    const UsageEventResult& a = fast->Results[i];
    const UsageEventResult& b = u.Results[i];
    Require(a.EventId == b.EventId && a.Status == b.Status && Same(a.Code, b.Code) &&
                Same(a.Message, b.Message),
            "a verdict differs", answer);
  }
}

bool SameEvent(const UsageEvent& a, const UsageEvent& b) {
  return a.EventId == b.EventId && a.Meter == b.Meter && a.Model == b.Model &&
         a.InputTokens == b.InputTokens && a.OutputTokens == b.OutputTokens &&
         a.CachedInputTokens == b.CachedInputTokens && a.CacheWriteTokens == b.CacheWriteTokens &&
         a.ReasoningTokens == b.ReasoningTokens && a.Quantity == b.Quantity &&
         a.OccurredAt == b.OccurredAt;
}

// The check that keeps nothing takes what the fast reader takes, and the cursor then reads the same
// events again, written over the same few records as a report reads them.
void CheckStreamedEvents(std::string_view text,
                         const std::optional<std::vector<UsageEvent>>& fast) {
  const auto check = detail::FastCheckUsageEvents(text);
  Require(check.has_value() == fast.has_value(), "the events check and the fast reader differ",
          text);
  if (!check) return;
  Require(check->Count == fast->size(), "the events check counts another number", text);
  detail::FastEventsCursor cursor(text);
  UsageEvent chunk[3];
  std::size_t read = 0;
  for (std::size_t i = 0;; ++i) {
    UsageEvent& event = chunk[i % 3];
    if (!cursor.Next(event)) break;
    Require(read < fast->size() && SameEvent(event, (*fast)[read]),
            "the cursor reads another event", text);
    ++read;
  }
  Require(read == fast->size(), "the cursor reads another number of events", text);
}

void CheckEvents(std::string_view text) {
  const auto fast = detail::FastReadUsageEvents(text);
  CheckStreamedEvents(text, fast);
  if (!fast) return;
  std::vector<UsageEvent> full;
  try {
    full = detail::ReadUsageEventsFully(text);
  } catch (...) {
    Require(false, "the fast events reader took what the full one refuses", text);
  }
  Require(fast->size() == full.size(), "the events differ in number", text);
  for (std::size_t i = 0; i < full.size(); ++i) {
    Require(SameEvent((*fast)[i], full[i]), "an event differs", text);
  }
}

void CheckConsume(int status, std::string_view answer) {
  const auto fast = detail::FastConsumeReply(status, answer);
  if (!fast) return;
  const MeterConsumeResult result = MeterManager::ReadConsumeAnswer(status, answer);
  const std::string usual = detail::Ok([&](JsonWriter& w) {
    w.Key("result");
    detail::WriteConsumeResult(w, result);
  });
  Require(fast->Reply == usual, "the fast consume reply differs from the usual one",
          fast->Reply + "\n  " + usual);
  Require(fast->Success == result.Success && Same(fast->ErrorCode, result.ErrorCode) &&
              Same(fast->Message, result.Message),
          "the fast consume outcome differs from the usual one", answer);
  Require(!result.IsRetryable(), "the fast consume reply took an outcome that is retried", answer);
}

void CheckConsumeArguments(std::string_view text) {
  const auto fast = detail::FastReadConsumeArguments(text);
  if (!fast) return;
  detail::ConsumeArguments full;
  try {
    full = detail::ParseConsumeArguments(detail::ReadArgument(std::string(text)));
  } catch (...) {
    Require(false, "the fast consume argument reader took what the full one refuses", text);
  }
  Require(Same(fast->Feature, full.Feature) && Same(fast->OperationId, full.OperationId) &&
              fast->Quantity == full.Quantity,
          "the consume arguments differ", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  CheckVerdicts(answer);
  CheckEvents(answer);
  CheckConsume(200, answer);
  CheckConsume(402, answer);
  CheckConsumeArguments(answer);
  // The byte scan alone, and the scan with the parser behind it.
  const auto scanned = detail::ScanBalanceReply(answer);
  const auto fast = detail::FastBalanceReply(answer);
  Require(!scanned || fast == scanned, "the byte scan and the fast reply differ", answer);
  if (!fast) return 0;
  const MeterBalanceResult result = MeterManager::ReadBalanceAnswer("KEY", 200, answer);
  const std::string usual = detail::Ok([&](JsonWriter& w) {
    w.Key("balance");
    detail::WriteBalanceResult(w, result);
  });
  Require(*fast == usual, "the fast balance reply differs from the usual one",
          *fast + "\n  " + usual);
  return 0;
}
