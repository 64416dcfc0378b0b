// The JSON and memory work of one call without the network: what the library does with the
// caller's argument, each chunk's body, each answer and the reply.
#include <benchmark/benchmark.h>

#include <string>

#include "core/utf8.h"
#include "native/arguments.h"
#include "native/payload_writers.h"
#include "native/reply.h"
#include "native/usage_events_reader.h"
#include "usage/api_envelope.h"
#include "usage/meter_manager.h"
#include "usage/usage_report_manager.h"

namespace {

using namespace quenvira;
using namespace quenvira::detail;

constexpr int kEvents = 10000;
constexpr std::size_t kChunk = 100;

std::string EventsArgument() {
  std::string text = "[";
  for (int i = 0; i < kEvents; ++i) {
    if (i) text += ',';
    text += R"({"eventId":"bench-)" + std::to_string(i) +
            R"(","model":"gpt-mini","inputTokens":1200,"outputTokens":350})";
  }
  return text + "]";
}

// The service's answer to one chunk: a verdict per event.
std::string ChunkAnswer(std::size_t first) {
  std::string results;
  for (std::size_t i = first; i < first + kChunk; ++i) {
    if (i != first) results += ',';
    results += R"({"eventId":"bench-)" + std::to_string(i) +
               R"(","status":"accepted","code":null,"message":null})";
  }
  return R"({"success":true,"message":null,"data":{"accepted":100,"duplicates":0,)"
         R"("quarantined":0,"rejected":0,"results":[)" +
         results + "]},\"errors\":[]}";
}

const std::string kBalanceAnswer =
    R"({"success":true,"message":null,"data":{"licenseId":"6f1c2b1e-8a55-4d4e-9a0f-0c8e5b7d9a11",)"
    R"("licenseKey":"BENCH-KEY-0001","meteringMode":"Prepaid","balance":1000000.00,)"
    R"("lowBalanceThreshold":10.00,"balanceUnitLabel":"credits","planName":"Pro",)"
    R"("allowanceAmount":500.00,"allowancePeriod":"Monthly","allowanceUsed":12.50,)"
    R"("allowanceRemaining":487.50,"periodStart":"2026-12-01T00:00:00Z",)"
    R"("nextRenewalAt":"2027-01-01T00:00:00Z"},"errors":[]})";

// Argument in, one body written and one answer read per chunk, reply out.
std::string OneReportCall(const std::string& argument, const std::vector<std::string>& answers) {
  const std::vector<UsageEvent> events = ReadUsageEvents(argument);
  UsageReportResult batch;
  batch.Results.reserve(events.size());
  std::size_t bodyBytes = 0;
  for (std::size_t start = 0, chunk = 0; start < events.size(); start += kChunk, ++chunk) {
    bodyBytes += UsageReportManager::ChunkBody(std::span(events).subspan(start, kChunk)).size();
    auto result = UsageReportManager::ReadReportAnswer(200, answers[chunk]);
    for (auto& item : result.Results)
      batch.Results.push_back(std::move(item));
  }
  batch.Success = true;
  benchmark::DoNotOptimize(bodyBytes);
  return Ok([&](JsonWriter& w) {
    w.Key("result");
    WriteReportResult(w, batch);
  });
}

void BM_ReportUsageJsonWork(benchmark::State& state) {
  const std::string argument = EventsArgument();
  std::vector<std::string> answers;
  for (std::size_t first = 0; first < kEvents; first += kChunk)
    answers.push_back(ChunkAnswer(first));
  for (auto _ : state)
    benchmark::DoNotOptimize(OneReportCall(argument, answers));
  state.counters["ns_per_event"] = benchmark::Counter(
      kEvents, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReportUsageJsonWork)->Unit(benchmark::kMillisecond);

// The balance answer read and the reply written.
void BM_BalanceJsonWork(benchmark::State& state) {
  for (auto _ : state) {
    auto envelope = TryDeserialize<BalancePayload>(kBalanceAnswer);
    MeterBalanceResult result;
    result.Success = true;
    result.LicenseId = envelope->Data->LicenseId;
    result.LicenseKey = envelope->Data->LicenseKey.value_or("");
    result.MeteringMode = envelope->Data->MeteringMode.value_or("");
    result.Balance = envelope->Data->Balance;
    result.LowBalanceThreshold = envelope->Data->LowBalanceThreshold;
    result.BalanceUnitLabel = envelope->Data->BalanceUnitLabel;
    result.PlanName = envelope->Data->PlanName;
    result.AllowanceAmount = envelope->Data->AllowanceAmount;
    result.AllowancePeriod = envelope->Data->AllowancePeriod;
    result.AllowanceUsed = envelope->Data->AllowanceUsed;
    result.AllowanceRemaining = envelope->Data->AllowanceRemaining;
    result.PeriodStart = envelope->Data->PeriodStart;
    result.NextRenewalAt = envelope->Data->NextRenewalAt;
    benchmark::DoNotOptimize(Ok([&](JsonWriter& w) {
      w.Key("balance");
      WriteBalanceResult(w, result);
    }));
  }
}
BENCHMARK(BM_BalanceJsonWork);

}  // namespace
