// What a call costs beyond the network round trip: the C interface against the stand-in service on
// loopback, next to a bare HTTP request through the same transport.
#include <benchmark/benchmark.h>

#include <string>

#include "native/native_api.h"
#include "stand_in_service.h"
#include "transport/http_client.h"

namespace {

using quenvira::detail::NativeApi;

quenvira::standin::StandInService& Service() {
  static auto* service = [] {
    auto* s = new quenvira::standin::StandInService();
    quenvira::standin::StandInOptions options;
    quenvira::standin::WalletConfig wallet;
    wallet.LicenseKey = "BENCH-KEY-0001";
    wallet.Balance = "1000000.00";
    options.Wallets.push_back(wallet);
    options.Prices["export"] = "0.01";
    s->Start(options);
    return s;
  }();
  return *service;
}

std::int64_t Client() {
  static std::int64_t handle = [] {
    NativeApi::CreateClient("{\"licenseKey\":\"BENCH-KEY-0001\",\"serverEndpoint\":\"" +
                            Service().BaseUrl() + "\"}");
    return std::int64_t{1};
  }();
  return handle;
}

void BM_BareHttpGet(benchmark::State& state) {
  quenvira::detail::HttpRequest request;
  request.Method = "GET";
  request.Url = Service().BaseUrl() + "/meter/balance";
  request.Headers.push_back({"X-License-Key", "BENCH-KEY-0001"});
  for (auto _ : state) {
    auto response = quenvira::detail::HttpClient::Shared().Send(request);
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_BareHttpGet)->UseRealTime();

void BM_MeterBalance(benchmark::State& state) {
  const auto handle = Client();
  for (auto _ : state)
    benchmark::DoNotOptimize(NativeApi::MeterBalance(handle));
}
BENCHMARK(BM_MeterBalance)->UseRealTime();

void BM_MeterConsume(benchmark::State& state) {
  const auto handle = Client();
  long n = 0;
  for (auto _ : state) {
    auto request = "{\"feature\":\"export\",\"operationId\":\"bench-" + std::to_string(n++) + "\"}";
    benchmark::DoNotOptimize(NativeApi::MeterConsume(handle, request));
  }
}
BENCHMARK(BM_MeterConsume)->UseRealTime();

void BM_ReportUsage100(benchmark::State& state) {
  const auto handle = Client();
  long n = 0;
  for (auto _ : state) {
    std::string events = "[";
    for (int i = 0; i < 100; ++i) {
      if (i) events += ',';
      events += "{\"eventId\":\"b-" + std::to_string(n++) +
                "\",\"model\":\"m\",\"inputTokens\":100,\"outputTokens\":20}";
    }
    events += "]";
    benchmark::DoNotOptimize(NativeApi::ReportUsage(handle, events));
  }
}
BENCHMARK(BM_ReportUsage100)->UseRealTime();

}  // namespace
