/*
 * Writes the results of the usage and meter calls as JSON objects into a writer the caller owns.
 * Results with an outcome start with the shared WriteOutcome members and end with
 * WriteNetworkDetail, which may add nothing. A report's verdicts take another path: AppendResults
 * receives the reply text itself, extends it with a bulk writer and hands it back. Usage is built
 * from WriteTotals, once for the sum and once per model.
 */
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
  // An absent date still gets its key, with null as the value, so the set of members does not
  // depend on the data.
  if (value)
    w.DateRoundTrip(*value);
  else
    w.Null();
}

// The three members every result object opens with.
template <class Result>
void WriteOutcome(JsonWriter& w, const Result& r) {
  w.EscapedKey(WireName(R"("success")"));
  w.Bool(r.Success);
  w.EscapedKey(WireName(R"("errorCode")"));
  w.String(r.ErrorCode);
  w.EscapedKey(WireName(R"("message")"));
  w.String(r.Message);
}

// The verdicts, thousands at a time: written in bulk after the reply so far, the bytes JsonWriter
// would give.
std::string AppendResults(std::string&& reply, const std::vector<UsageEventResult>& results) {
  // The reply text is moved in and comes back through Take, so the verdicts are added without
  // copying it into a separate string first. The size passed along grows with the list: 1,000
  // verdicts give 16 + 96,000 = 96,016.
  JsonBulkWriter b(std::move(reply), 16 + results.size() * 96);
  b.Reserve(2);
  b.Raw("[");
  bool first = true;
  for (const auto& item : results) {
    // Room for one whole verdict is reserved before its pieces are written. The 96 covers the
    // fixed text: the comma, braces and keys take 42 bytes, two nulls 8 and the quotes of the id
    // and status 4, so 54 at most. JsonStringRoom is given the combined length of the strings. A
    // new member or a longer key has to fit in this sum too.
    b.Reserve(96 + JsonStringRoom(item.EventId.size() + item.Status.size() +
                                  (item.Code ? item.Code->size() : 0) +
                                  (item.Message ? item.Message->size() : 0)));
    // The comma goes before every verdict but the first, so an empty list ends up as [] and no
    // comma trails the last one.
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
  w.EscapedKey(WireName(R"("accepted")"));
  w.Int(r.Accepted);
  w.EscapedKey(WireName(R"("duplicates")"));
  w.Int(r.Duplicates);
  w.EscapedKey(WireName(R"("quarantined")"));
  w.Int(r.Quarantined);
  w.EscapedKey(WireName(R"("rejected")"));
  w.Int(r.Rejected);
  w.EscapedKey(WireName(R"("results")"));
  // The array continues directly after the "results" key, which must therefore already be in the
  // text the lambda receives. The string it returns is the reply so far plus the array.
  w.RawAppended([&](std::string&& reply) { return AppendResults(std::move(reply), r.Results); });
  // Comes after the array and writes a member only when the code is NetworkError.
  WriteNetworkDetail(w, r.ErrorCode, r.Detail);
  w.EndObject();
}

// Used for both the overall sum and the per-model entries of WriteUsage, so a member added here
// appears in both places.
void WriteTotals(JsonWriter& w, const UsageTotals& t) {
  w.BeginObject();
  w.EscapedKey(WireName(R"("meter")"));
  w.String(t.Meter);
  w.EscapedKey(WireName(R"("model")"));
  w.String(t.Model);
  w.EscapedKey(WireName(R"("eventCount")"));
  w.Int(t.EventCount);
  w.EscapedKey(WireName(R"("inputTokens")"));
  w.Int(t.InputTokens);
  w.EscapedKey(WireName(R"("outputTokens")"));
  w.Int(t.OutputTokens);
  w.EscapedKey(WireName(R"("cachedInputTokens")"));
  w.Int(t.CachedInputTokens);
  w.EscapedKey(WireName(R"("cacheWriteTokens")"));
  w.Int(t.CacheWriteTokens);
  w.EscapedKey(WireName(R"("reasoningTokens")"));
  w.Int(t.ReasoningTokens);
  w.EscapedKey(WireName(R"("quantity")"));
  w.Int(t.Quantity);
  w.EscapedKey(WireName(R"("totalTokens")"));
  // Computed by the record when the reply is written, unlike the counts above, which are read from
  // its fields.
  w.Int(t.TotalTokens());
  w.EndObject();
}

void WriteUsage(JsonWriter& w, const LicenseUsageResult& r) {
  w.BeginObject();
  w.EscapedKey(WireName(R"("from")"));
  w.DateRoundTrip(r.From);
  w.EscapedKey(WireName(R"("to")"));
  w.DateRoundTrip(r.To);
  OptionalDate(w, WireName(R"("lastEventAt")"), r.LastEventAt);
  w.EscapedKey(WireName(R"("appReportingAllowed")"));
  w.Bool(r.AppReportingAllowed);
  w.EscapedKey(WireName(R"("total")"));
  WriteTotals(w, r.Total);
  w.EscapedKey(WireName(R"("byModel")"));
  w.BeginArray();
  // Without any model the loop writes nothing and the member is an empty array, not null.
  for (const auto& totals : r.ByModel)
    WriteTotals(w, totals);
  w.EndArray();
  w.EndObject();
}

void WriteConsumeResult(JsonWriter& w, const MeterConsumeResult& r) {
  w.BeginObject();
  WriteOutcome(w, r);
  w.EscapedKey(WireName(R"("balance")"));
  w.Number(r.Balance);
  w.EscapedKey(WireName(R"("meteringMode")"));
  w.String(r.MeteringMode);
  w.EscapedKey(WireName(R"("costApplied")"));
  w.Number(r.CostApplied);
  w.EscapedKey(WireName(R"("idempotentReplay")"));
  w.Bool(r.IdempotentReplay);
  w.EscapedKey(WireName(R"("isInsufficientBalance")"));
  // Derived from the error code without regard to case, so "insufficientbalance" also gives true.
  // The check for a code comes first because the optional is dereferenced; without a code the
  // member is false.
  w.Bool(r.ErrorCode && EqualsIgnoreCase(*r.ErrorCode, "InsufficientBalance"));
  WriteNetworkDetail(w, r.ErrorCode, r.Detail);
  w.EndObject();
}

void WriteBalanceResult(JsonWriter& w, const MeterBalanceResult& r) {
  w.BeginObject();
  WriteOutcome(w, r);
  w.EscapedKey(WireName(R"("meteringMode")"));
  w.String(r.MeteringMode);
  w.EscapedKey(WireName(R"("balance")"));
  w.Number(r.Balance);
  OptionalNumber(w, WireName(R"("lowBalanceThreshold")"), r.LowBalanceThreshold);
  w.EscapedKey(WireName(R"("unitLabel")"));
  w.String(r.BalanceUnitLabel);
  w.EscapedKey(WireName(R"("planName")"));
  w.String(r.PlanName);
  OptionalNumber(w, WireName(R"("allowanceAmount")"), r.AllowanceAmount);
  w.EscapedKey(WireName(R"("allowancePeriod")"));
  w.String(r.AllowancePeriod);
  OptionalNumber(w, WireName(R"("allowanceUsed")"), r.AllowanceUsed);
  OptionalNumber(w, WireName(R"("allowanceRemaining")"), r.AllowanceRemaining);
  OptionalDate(w, WireName(R"("periodStart")"), r.PeriodStart);
  OptionalDate(w, WireName(R"("nextRenewalAt")"), r.NextRenewalAt);
  w.EscapedKey(WireName(R"("isLowBalance")"));
  // The record decides this itself; the writer does not compare the balance with the threshold
  // written above.
  w.Bool(r.IsLowBalance());
  WriteNetworkDetail(w, r.ErrorCode, r.Detail);
  w.EndObject();
}

}  // namespace quenvira::detail
