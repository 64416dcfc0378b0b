// The JSON work of one call, without any network.
#include <benchmark/benchmark.h>

#include <string>

#include "json/json_parser.h"
#include "json/json_writer.h"

namespace {

const std::string kBalanceAnswer =
    R"({"success":true,"message":null,"data":{"licenseId":"6f1c2b1e-8a55-4d4e-9a0f-0c8e5b7d9a11",)"
    R"("licenseKey":"BENCH-KEY-0001","meteringMode":"Prepaid","balance":1000000.00,)"
    R"("lowBalanceThreshold":10.00,"balanceUnitLabel":"credits","planName":"Pro",)"
    R"("allowanceAmount":500.00,"allowancePeriod":"Monthly","allowanceUsed":12.50,)"
    R"("allowanceRemaining":487.50,"periodStart":"2026-12-01T00:00:00Z",)"
    R"("nextRenewalAt":"2027-01-01T00:00:00Z"},"errors":[]})";

void BM_ParseBalanceAnswer(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(quenvira::ParseJson(kBalanceAnswer));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(kBalanceAnswer.size()));
}
BENCHMARK(BM_ParseBalanceAnswer);

void BM_EscapeText(benchmark::State& state) {
  const std::string text = "Plain ASCII message with a few specials: \"quoted\" + <tags> & café";
  for (auto _ : state) {
    std::string out;
    quenvira::AppendJsonString(out, text);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EscapeText);

}  // namespace
