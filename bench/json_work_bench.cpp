// What a call costs without the network: the C exports end to end, the service's answers handed
// over from memory by a transport of the bench's own. What is left is the library's own work:
// reading the argument, writing each body, reading each answer, writing the reply.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "canned_answers.h"
#include "quenvira/quenvira.h"
#include "transport/http_client.h"
#include "transport/http_transport.h"

namespace {

using namespace quenvira::detail;

constexpr int kEvents = 10000;
constexpr int kChunk = 100;

std::string EventsArgument() {
  std::string text = "[";
  for (int i = 0; i < kEvents; ++i) {
    if (i) text += ',';
    text += R"({"eventId":"bench-)" + std::to_string(i) +
            R"(","model":"gpt-mini","inputTokens":1200,"outputTokens":350})";
  }
  return text + "]";
}

// The service's answer to the n-th chunk: a verdict per event, as the service words it.
std::string ChunkAnswer(int chunk) {
  std::string results;
  for (int i = chunk * kChunk; i < (chunk + 1) * kChunk; ++i) {
    if (i != chunk * kChunk) results += ',';
    results += R"({"eventId":"bench-)" + std::to_string(i) +
               R"(","status":"accepted","code":null,"message":null})";
  }
  return R"({"success":true,"message":null,"data":{"accepted":100,"duplicates":0,)"
         R"("quarantined":0,"rejected":0,"results":[)" +
         results + "]},\"errors\":[]}";
}

// Answers from memory: the balance, or the next chunk's verdicts in turn.
class CannedTransport : public HttpTransport {
 public:
  CannedTransport() {
    for (int chunk = 0; chunk < kEvents / kChunk; ++chunk)
      chunks_.push_back(ChunkAnswer(chunk));
  }
  HttpHop Perform(const HttpRequest& request, const HttpUrl&, std::chrono::steady_clock::time_point,
                  const quenvira::EitherToken&) override {
    HttpHop hop;
    hop.Status = 200;
    hop.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    if (request.Url.ends_with("/meter/balance"))
      hop.Body = bench::kBalanceAnswer;
    else
      hop.Body = chunks_[next_++ % chunks_.size()];
    return hop;
  }

 private:
  std::vector<std::string> chunks_;
  std::atomic<std::size_t> next_{0};
};

struct InMemoryClient {
  HttpClient client{std::make_unique<CannedTransport>(), HttpClientOptions{}};
  ScopedSharedHttpClient scope{client};
  qv_handle handle = 0;
  InMemoryClient() {
    char* reply = qv_client_create(
        R"({"licenseKey":"BENCH-KEY-0001","serverEndpoint":"http://127.0.0.1:9"})");
    const std::string text = reply ? reply : "";
    qv_free(reply);
    handle = std::stoll(text.substr(text.find("\"handle\":") + 9));
  }
  ~InMemoryClient() { qv_free(qv_client_dispose(handle)); }
};

void BM_ReportUsage10000InMemory(benchmark::State& state) {
  InMemoryClient memory;
  const std::string argument = EventsArgument();
  for (auto _ : state) {
    char* reply = qv_client_report_usage(memory.handle, argument.c_str());
    if (!reply || std::string_view(reply).find("\"accepted\":10000") == std::string_view::npos)
      state.SkipWithError("the report failed");
    qv_free(reply);
  }
  state.counters["ns_per_event"] = benchmark::Counter(
      kEvents, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The heap work of one more call, outside the timed loop.
  bench::AllocationCount heap;
  {
    bench::CountAllocations count;
    qv_free(qv_client_report_usage(memory.handle, argument.c_str()));
    heap = count.Result();
  }
  state.counters["allocs"] = static_cast<double>(heap.Calls);
  state.counters["alloc_MB"] = static_cast<double>(heap.Bytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(heap.PeakLive) / 1e6;
}
BENCHMARK(BM_ReportUsage10000InMemory)->Unit(benchmark::kMillisecond);

void BM_BalanceInMemory(benchmark::State& state) {
  InMemoryClient memory;
  for (auto _ : state) {
    char* reply = qv_client_meter_balance(memory.handle);
    if (!reply || std::string_view(reply).rfind("{\"ok\":true", 0) != 0)
      state.SkipWithError("the balance read failed");
    qv_free(reply);
  }
}
BENCHMARK(BM_BalanceInMemory);

}  // namespace
