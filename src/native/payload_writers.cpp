#include "native/payload_writers.h"

#include "core/utf8.h"
#include "json/json_bulk_writer.h"
#include "native/reply.h"

namespace quenvira::detail {
namespace {

// Member names are written as their quoted wire text, escaped once at compile time.
void OptionalNumber(JsonWriter& w, std::string_view quotedName,
                    const std::optional<Decimal>& value) {
  w.EscapedKey(quotedName);
  w.Number(value);
}

void OptionalDate(JsonWriter& w, std::string_view quotedName,
                  const std::optional<DateTime>& value) {
  w.EscapedKey(quotedName);
  if (value)
    w.DateRoundTrip(*value);
  else
    w.Null();
}

// The three members every result object opens with.
template <class Result>
void WriteOutcome(JsonWriter& w, const Result& r) {
  w.EscapedKey(R"("success")"_wire);
  w.Bool(r.Success);
  w.EscapedKey(R"("errorCode")"_wire);
  w.String(r.ErrorCode);
  w.EscapedKey(R"("message")"_wire);
  w.String(r.Message);
}

// The verdicts, thousands at a time: written in bulk, the bytes JsonWriter would give.
std::string ResultsJson(const std::vector<UsageEventResult>& results) {
  JsonBulkWriter b(16 + results.size() * 96);
  b.Reserve(2);
  b.Raw("[");
  bool first = true;
  for (const auto& item : results) {
    b.Reserve(96 + JsonStringRoom(item.EventId.size() + item.Status.size() +
                                  (item.Code ? item.Code->size() : 0) +
                                  (item.Message ? item.Message->size() : 0)));
    if (!first) b.Raw(",");
    first = false;
    b.Raw("{\"eventId\":");
    b.String(item.EventId);
    b.Raw(",\"status\":");
    b.String(item.Status);
    b.Raw(",\"code\":");
    if (item.Code)
      b.String(*item.Code);
    else
      b.Null();
    b.Raw(",\"message\":");
    if (item.Message)
      b.String(*item.Message);
    else
      b.Null();
    b.Raw("}");
  }
  b.Reserve(1);
  b.Raw("]");
  return b.Take();
}

}  // namespace

void WriteReportResult(JsonWriter& w, const UsageReportResult& r) {
  w.BeginObject();
  WriteOutcome(w, r);
  w.EscapedKey(R"("accepted")"_wire);
  w.Int(r.Accepted);
  w.EscapedKey(R"("duplicates")"_wire);
  w.Int(r.Duplicates);
  w.EscapedKey(R"("quarantined")"_wire);
  w.Int(r.Quarantined);
  w.EscapedKey(R"("rejected")"_wire);
  w.Int(r.Rejected);
  w.EscapedKey(R"("results")"_wire);
  w.Raw(ResultsJson(r.Results));
  w.EndObject();
}

void WriteTotals(JsonWriter& w, const UsageTotals& t) {
  w.BeginObject();
  w.EscapedKey(R"("meter")"_wire);
  w.String(t.Meter);
  w.EscapedKey(R"("model")"_wire);
  w.String(t.Model);
  w.EscapedKey(R"("eventCount")"_wire);
  w.Int(t.EventCount);
  w.EscapedKey(R"("inputTokens")"_wire);
  w.Int(t.InputTokens);
  w.EscapedKey(R"("outputTokens")"_wire);
  w.Int(t.OutputTokens);
  w.EscapedKey(R"("cachedInputTokens")"_wire);
  w.Int(t.CachedInputTokens);
  w.EscapedKey(R"("cacheWriteTokens")"_wire);
  w.Int(t.CacheWriteTokens);
  w.EscapedKey(R"("reasoningTokens")"_wire);
  w.Int(t.ReasoningTokens);
  w.EscapedKey(R"("quantity")"_wire);
  w.Int(t.Quantity);
  w.EscapedKey(R"("totalTokens")"_wire);
  w.Int(t.TotalTokens());
  w.EndObject();
}

void WriteUsage(JsonWriter& w, const LicenseUsageResult& r) {
  w.BeginObject();
  w.EscapedKey(R"("from")"_wire);
  w.DateRoundTrip(r.From);
  w.EscapedKey(R"("to")"_wire);
  w.DateRoundTrip(r.To);
  OptionalDate(w, R"("lastEventAt")"_wire, r.LastEventAt);
  w.EscapedKey(R"("appReportingAllowed")"_wire);
  w.Bool(r.AppReportingAllowed);
  w.EscapedKey(R"("total")"_wire);
  WriteTotals(w, r.Total);
  w.EscapedKey(R"("byModel")"_wire);
  w.BeginArray();
  for (const auto& totals : r.ByModel)
    WriteTotals(w, totals);
  w.EndArray();
  w.EndObject();
}

void WriteConsumeResult(JsonWriter& w, const MeterConsumeResult& r) {
  w.BeginObject();
  WriteOutcome(w, r);
  w.EscapedKey(R"("balance")"_wire);
  w.Number(r.Balance);
  w.EscapedKey(R"("meteringMode")"_wire);
  w.String(r.MeteringMode);
  w.EscapedKey(R"("costApplied")"_wire);
  w.Number(r.CostApplied);
  w.EscapedKey(R"("idempotentReplay")"_wire);
  w.Bool(r.IdempotentReplay);
  w.EscapedKey(R"("isInsufficientBalance")"_wire);
  w.Bool(r.ErrorCode && EqualsIgnoreCase(*r.ErrorCode, "InsufficientBalance"));
  w.EndObject();
}

void WriteBalanceResult(JsonWriter& w, const MeterBalanceResult& r) {
  w.BeginObject();
  WriteOutcome(w, r);
  w.EscapedKey(R"("meteringMode")"_wire);
  w.String(r.MeteringMode);
  w.EscapedKey(R"("balance")"_wire);
  w.Number(r.Balance);
  OptionalNumber(w, R"("lowBalanceThreshold")"_wire, r.LowBalanceThreshold);
  w.EscapedKey(R"("unitLabel")"_wire);
  w.String(r.BalanceUnitLabel);
  w.EscapedKey(R"("planName")"_wire);
  w.String(r.PlanName);
  OptionalNumber(w, R"("allowanceAmount")"_wire, r.AllowanceAmount);
  w.EscapedKey(R"("allowancePeriod")"_wire);
  w.String(r.AllowancePeriod);
  OptionalNumber(w, R"("allowanceUsed")"_wire, r.AllowanceUsed);
  OptionalNumber(w, R"("allowanceRemaining")"_wire, r.AllowanceRemaining);
  OptionalDate(w, R"("periodStart")"_wire, r.PeriodStart);
  OptionalDate(w, R"("nextRenewalAt")"_wire, r.NextRenewalAt);
  w.EscapedKey(R"("isLowBalance")"_wire);
  w.Bool(r.IsLowBalance());
  w.EndObject();
}

}  // namespace quenvira::detail
