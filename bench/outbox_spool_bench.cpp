// What one send and one enqueue of the durable outbox cost with many batches pending, against the
// stand-in service on loopback, in a data folder of its own under the temporary folder.
//   quenvira_outbox_bench drain <batches>     plants one-event batches, then times their drain
//   quenvira_outbox_bench enqueue <pending>   plants batches, then times 200 one-event enqueues
// The planted files are what an enqueue writes (the same names and bodies), only faster to make.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/license_client.h"
#include "outbox/batch_name.h"
#include "outbox/outbox.h"
#include "outbox/outbox_folder.h"
#include "stand_in_service.h"
#include "usage/usage_report_manager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quenvira;

constexpr char kKey[] = "BENCH-OUTBOX-KEY-0001";

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::vector<UsageEvent> OneEvent(const std::string& id) {
  std::vector<UsageEvent> events(1);
  events[0].EventId = id;
  events[0].InputTokens = 3;
  return events;
}

void Plant(const fs::path& ready, int count) {
  fs::create_directories(ready);
  const auto base = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() -
                    10'000'000;
  for (int i = 0; i < count; ++i) {
    const std::string body = UsageReportManager::RequestBody(OneEvent("p" + std::to_string(i)));
    detail::BatchName name;
    name.CreatedMicros = base + i;
    name.ProcessId = 1;
    name.Sequence = static_cast<std::uint32_t>(i);
    name.Events = 1;
    name.Bytes = static_cast<std::int64_t>(body.size());
    std::ofstream(ready / name.Format(), std::ios::binary) << body;
  }
}

std::shared_ptr<LicenseClient> Client(const std::string& endpoint) {
  auto options = std::make_shared<LicenseClientOptions>();
  options->LicenseKey = kKey;
  options->ServerEndpoint = endpoint;
  options->OutboxMaxBytes = 1LL << 40;
  return std::make_shared<LicenseClient>(options);
}

int Drain(const std::string& endpoint, const fs::path& ready, int batches) {
  Plant(ready, batches);
  auto client = Client(endpoint);
  const auto start = Clock::now();
  const auto pending = client->FlushOutbox(std::chrono::hours(1));
  const double ms = Ms(Clock::now() - start);
  std::printf("drain of %d one-event batches: %.0f ms (%.3f ms per batch), %lld left\n", batches,
              ms, ms / batches, static_cast<long long>(pending.value_or(-1)));
  return pending == 0 ? 0 : 1;
}

int Enqueue(const std::string& endpoint, const fs::path& ready, int pending) {
  Plant(ready, pending);
  auto client = Client(endpoint);
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    const auto result = client->EnqueueUsage(OneEvent("e" + std::to_string(i)));
    times.push_back(Ms(Clock::now() - start));
    if (!result.Success) {
      std::printf("enqueue failed: %s\n", result.Message.value_or("").c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("one-event enqueue with %d pending: median %.3f ms, 90th %.3f ms\n", pending,
              times[times.size() / 2], times[times.size() * 9 / 10]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s drain|enqueue <count>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const int count = std::atoi(argv[2]);
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root =
      fs::path(tmp ? tmp : "/tmp") / ("quenvira-outbox-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

  standin::StandInService service;
  // The enqueue bench keeps the service away, so that what is planted stays pending.
  if (mode == "drain") service.Start({});
  const std::string endpoint = mode == "drain" ? service.BaseUrl() : "http://127.0.0.1:9/api";
  const fs::path ready = *detail::OutboxFolder::For(endpoint, kKey) / "ready";
  const int failed =
      mode == "drain" ? Drain(endpoint, ready, count) : Enqueue(endpoint, ready, count);
  detail::StopOutboxSendersForTesting();
  service.Stop();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return failed;
}
