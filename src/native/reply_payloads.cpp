/*
 * Writes the results of the usage, meter and outbox calls as JSON objects into a writer the caller
 * owns. Results with an outcome start with WriteOutcome and end with WriteNetworkDetail, which may
 * add nothing. A report is split in two: WriteReportHead stops after the "results" key, then
 * AppendResults extends the reply text in bulk through WriteVerdict. Members are written in the
 * order of the calls, so moving a line changes the reply.
 */
#include "native/reply_payloads.h"

#include "core/utf8.h"
#include "json/json_bulk_writer.h"
#include "native/reply.h"
#include "native/report_reply.h"

namespace quenvira::detail {
namespace {

// The three members every result object opens with.
template <class Result>
void WriteOutcome(JsonWriter& w, const Result& r) {
  w.Key("success");
  w.Bool(r.Success);
  w.Key("errorCode");
  w.String(r.ErrorCode);
  w.Key("message");
  w.String(r.Message);
}

// The verdicts, thousands at a time: written in bulk after the reply so far, the bytes JsonWriter
// would give.
std::string AppendResults(std::string&& reply, const std::vector<UsageEventResult>& results) {
  // Takes over the reply text and gives it back through Take, so the array grows in the same
  // string. The size passed along is 16 plus 96 per verdict, for example 96,016 for 1,000
  // verdicts.
  JsonBulkWriter b(std::move(reply), 16 + results.size() * 96);
  b.Raw("[");
  bool first = true;
  for (const auto& item : results) {
    // WriteVerdict asks the writer for the room of a whole verdict itself, so none is reserved
    // here. The flag suppresses the comma before the first verdict; an empty list gives [].
    WriteVerdict(b, item, first);
    first = false;
  }
  b.Raw("]");
  return b.Take();
}

}  // namespace

// Expects an object that is already open and leaves it open, with a key still waiting for its
// value. ReportReplyHead uses it too, and StreamedReportReply measures that text to size the gap
// before its verdicts, so a member added here changes both kinds of reply and the gap together.
void WriteReportHead(JsonWriter& w, const UsageReportResult& r) {
  WriteOutcome(w, r);
  w.Key("accepted");
  w.Int(r.Accepted);
  w.Key("duplicates");
  w.Int(r.Duplicates);
  w.Key("quarantined");
  w.Int(r.Quarantined);
  w.Key("rejected");
  w.Int(r.Rejected);
  w.Key("results");
}

void WriteReportResult(JsonWriter& w, const UsageReportResult& r) {
  w.BeginObject();
  WriteReportHead(w, r);
  // The lambda must run right after the head, since the array is appended directly behind the
  // "results" key. It returns the whole reply so far, not just the array.
  w.RawAppended([&](std::string&& reply) { return AppendResults(std::move(reply), r.Results); });
  // Sits behind the array, in the same place where ReportReplyTail puts it for a streamed reply.
  WriteNetworkDetail(w, r.ErrorCode, r.Detail);
  w.EndObject();
}

// Writes one complete object, so it serves both as the value of "total" and as an element of
// "byModel".
void WriteTotals(JsonWriter& w, const UsageTotals& t) {
  w.BeginObject();
  w.Key("meter");
  w.String(t.Meter);
  w.Key("model");
  w.String(t.Model);
  w.Key("eventCount");
  w.Int(t.EventCount);
  w.Key("inputTokens");
  w.Int(t.InputTokens);
  w.Key("outputTokens");
  w.Int(t.OutputTokens);
  w.Key("cachedInputTokens");
  w.Int(t.CachedInputTokens);
  w.Key("cacheWriteTokens");
  w.Int(t.CacheWriteTokens);
  w.Key("reasoningTokens");
  w.Int(t.ReasoningTokens);
  w.Key("quantity");
  w.Int(t.Quantity);
  w.Key("totalTokens");
  // Computed by the record at this moment, while the counts above come from its fields.
  w.Int(t.TotalTokens());
  w.EndObject();
}

void WriteUsage(JsonWriter& w, const LicenseUsageResult& r) {
  w.BeginObject();
  w.Key("from");
  w.DateRoundTrip(r.From);
  w.Key("to");
  w.DateRoundTrip(r.To);
  WriteOptionalDate(w, "lastEventAt", r.LastEventAt);
  w.Key("appReportingAllowed");
  w.Bool(r.AppReportingAllowed);
  w.Key("total");
  WriteTotals(w, r.Total);
  w.Key("byModel");
  w.BeginArray();
  // No models means an empty array, not null.
  for (const auto& totals : r.ByModel)
    WriteTotals(w, totals);
  w.EndArray();
  w.EndObject();
}

void WriteConsumeResult(JsonWriter& w, const MeterConsumeResult& r) {
  w.BeginObject();
  WriteOutcome(w, r);
  w.Key("balance");
  w.Number(r.Balance);
  w.Key("meteringMode");
  w.String(r.MeteringMode);
  w.Key("costApplied");
  w.Number(r.CostApplied);
  w.Key("idempotentReplay");
  w.Bool(r.IdempotentReplay);
  w.Key("isInsufficientBalance");
  // The code is tested for presence before it is dereferenced, and then compared without regard to
  // case. A result without a code gives false.
  w.Bool(r.ErrorCode && EqualsIgnoreCase(*r.ErrorCode, "InsufficientBalance"));
  WriteNetworkDetail(w, r.ErrorCode, r.Detail);
  w.EndObject();
}

void WriteBalanceResult(JsonWriter& w, const MeterBalanceResult& r) {
  w.BeginObject();
  WriteOutcome(w, r);
  w.Key("meteringMode");
  w.String(r.MeteringMode);
  w.Key("balance");
  w.Number(r.Balance);
  WriteOptionalNumber(w, "lowBalanceThreshold", r.LowBalanceThreshold);
  w.Key("unitLabel");
  w.String(r.BalanceUnitLabel);
  w.Key("planName");
  w.String(r.PlanName);
  WriteOptionalNumber(w, "allowanceAmount", r.AllowanceAmount);
  w.Key("allowancePeriod");
  w.String(r.AllowancePeriod);
  WriteOptionalNumber(w, "allowanceUsed", r.AllowanceUsed);
  WriteOptionalNumber(w, "allowanceRemaining", r.AllowanceRemaining);
  WriteOptionalDate(w, "periodStart", r.PeriodStart);
  WriteOptionalDate(w, "nextRenewalAt", r.NextRenewalAt);
  w.Key("isLowBalance");
  // Asked of the record, so the rule for a low balance is not repeated here.
  w.Bool(r.IsLowBalance());
  WriteNetworkDetail(w, r.ErrorCode, r.Detail);
  w.EndObject();
}

void WriteOutboxStatus(JsonWriter& w, const OutboxStatus& status, std::int64_t maxBytes) {
  // Batches is a count here. The flag guards two later members, nextAttemptAt and waiting, which
  // describe work still to be sent.
  const bool pending = status.Pending.Batches != 0;
  w.BeginObject();
  w.Key("pendingEvents");
  w.Int(status.Pending.Events);
  w.Key("pendingBatches");
  w.Int(status.Pending.Batches);
  w.Key("pendingBytes");
  w.Int(status.Pending.Bytes);
  w.Key("maxBytes");
  w.Int(maxBytes);
  WriteOptionalDate(w, "oldestPendingAt", status.OldestPendingAt);
  w.Key("sending");
  w.Bool(status.IsSender);
  w.Key("lastAttempt");
  if (const auto& attempt = status.Record.LastAttempt) {
    w.BeginObject();
    WriteOptionalDate(w, "at", attempt->At);
    w.Key("success");
    w.Bool(attempt->Success);
    w.Key("errorCode");
    w.String(attempt->ErrorCode);
    w.Key("message");
    w.String(attempt->Message);
    // Adds "detail" inside the attempt's object, so it has to come before EndObject; codes other
    // than NetworkError add nothing.
    WriteNetworkDetail(w, attempt->ErrorCode, attempt->Detail);
    w.EndObject();
  } else {
    w.Null();
  }
  // With zero pending batches the date is null, even if the record still holds one.
  WriteOptionalDate(w, "nextAttemptAt",
                    pending ? status.Record.NextAttemptAt : std::optional<DateTime>());
  w.Key("waiting");
  // Needs both a recorded reason and pending batches. A reason left in the record after the last
  // batch has gone is written as null.
  if (const auto& waiting = status.Record.Waiting; waiting && pending) {
    w.BeginObject();
    w.Key("code");
    w.String(waiting->Code);
    w.Key("message");
    w.String(waiting->Message);
    WriteOptionalDate(w, "since", waiting->Since);
    w.EndObject();
  } else {
    w.Null();
  }
  w.Key("refused");
  w.BeginArray();
  for (const auto& event : status.Record.Refused) {
    w.BeginObject();
    w.Key("eventId");
    w.String(event.EventId);
    w.Key("status");
    w.String(event.Status);
    w.Key("code");
    w.String(event.Code);
    w.Key("message");
    w.String(event.Message);
    WriteOptionalDate(w, "refusedAt", event.RefusedAt);
    w.EndObject();
  }
  w.EndArray();
  w.Key("refusedDropped");
  w.Int(status.Record.RefusedDropped);
  w.Key("damagedBatches");
  // The count is a field of its own and is not taken from the length of the names array below, so
  // a reader should not derive one from the other.
  w.Int(status.Damaged.Count);
  w.Key("damaged");
  w.BeginArray();
  for (const auto& name : status.Damaged.Names)
    w.String(name);
  w.EndArray();
  w.EndObject();
}

}  // namespace quenvira::detail
