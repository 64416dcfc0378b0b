// The exactly-once run: a seeded fault mode of the stand-in service drops answers after it
// committed, delays others past the client's time-out, answers 503 and 429 and cuts answers off
// mid-body, while 8 threads report events and consume, each repeating a failed call with the same
// ids until it succeeds. At the end the service has counted every event exactly once and debited
// every operation exactly once.
//
// QV_FAULT_SEEDS (e.g. "1" or "1-20"), QV_FAULT_EVENTS and QV_FAULT_CONSUMES size the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/decimal.h"
#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "system_fixture.h"

namespace quenvira::test {
namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 8;
constexpr int kWallets = 4;
constexpr int kMaxRepeats = 200;  // per call; a run that needs more is a failure
constexpr char kPrice[] = "0.25";
constexpr std::int64_t kPriceCents = 25;
constexpr char kStartBalance[] = "100000.00";
constexpr std::int64_t kStartCents = 10'000'000;

std::string Cents(std::int64_t cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return text;
}

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

std::vector<std::uint64_t> Seeds() {
  const char* text = std::getenv("QV_FAULT_SEEDS");
  std::string seedText = text && *text ? text : "1";
  std::vector<std::uint64_t> seeds;
  if (auto dash = seedText.find('-'); dash != std::string::npos) {
    for (auto s = std::stoull(seedText.substr(0, dash));
         s <= std::stoull(seedText.substr(dash + 1)); ++s)
      seeds.push_back(s);
  } else {
    seeds.push_back(std::stoull(seedText));
  }
  return seeds;
}

std::string Key(int wallet) {
  return "FAULT-KEY-" + std::to_string(wallet);
}

struct Event {
  std::string Id;
  std::int64_t Input, Output, Reasoning;
};

struct Expected {
  std::int64_t Events = 0, Input = 0, Output = 0, Reasoning = 0;
  std::int64_t Units = 0;  // consumed, at kPriceCents each
  std::size_t Operations = 0;
};

struct Figures {
  std::atomic<long> Calls{0}, Repeats{0}, Replays{0}, Duplicates{0};
};

std::string EventsJson(const std::vector<Event>& batch) {
  std::string text = "[";
  for (const auto& e : batch) {
    if (text.size() > 1) text += ',';
    text += R"({"eventId":")" + e.Id + R"(","model":"m","inputTokens":)" + std::to_string(e.Input) +
            R"(,"outputTokens":)" + std::to_string(e.Output) + R"(,"reasoningTokens":)" +
            std::to_string(e.Reasoning) + "}";
  }
  return text + "]";
}

// Reports one batch until the service confirms every event; each verdict accepted or duplicate.
void ReportUntilDone(qv_handle handle, const std::vector<Event>& batch, Figures& figures) {
  const std::string json = EventsJson(batch);
  for (int attempt = 0; attempt < kMaxRepeats; ++attempt) {
    ++figures.Calls;
    const JsonValue reply = Parse(Take(qv_client_report_usage(handle, json.c_str())));
    const JsonValue* result = reply.Find("result");
    if (IsOk(reply) && result && result->Find("success")->AsBool()) {
      const auto& verdicts = result->Find("results")->Items();
      ASSERT_EQ(verdicts.size(), batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(verdicts[i].Find("eventId")->Text(), batch[i].Id);
        const std::string status = verdicts[i].Find("status")->Text();
        EXPECT_TRUE(status == "accepted" || status == "duplicate") << status;
        if (status == "duplicate") ++figures.Duplicates;
      }
      return;
    }
    ++figures.Repeats;
  }
  FAIL() << "a usage report did not get through in " << kMaxRepeats << " calls";
}

void ConsumeUntilDone(qv_handle handle, const std::string& operation, int quantity,
                      Figures& figures) {
  const std::string json = R"({"feature":"export","operationId":")" + operation +
                           R"(","quantity":)" + std::to_string(quantity) + "}";
  for (int attempt = 0; attempt < kMaxRepeats; ++attempt) {
    ++figures.Calls;
    const JsonValue reply = Parse(Take(qv_client_meter_consume(handle, json.c_str())));
    ASSERT_TRUE(IsOk(reply));  // consume failures are success replies with their own flag
    const JsonValue* result = reply.Find("result");
    if (result->Find("success")->AsBool()) {
      if (result->Find("idempotentReplay")->AsBool()) ++figures.Replays;
      return;
    }
    ++figures.Repeats;
  }
  FAIL() << "consume " << operation << " did not get through in " << kMaxRepeats << " calls";
}

void RunSeed(std::uint64_t seed, int eventCount, int consumeCount) {
  SystemEnvironment environment(250ms);
  detail::SetRetryDelayForTesting([](std::chrono::milliseconds, const std::stop_token&) {});
  standin::StandInService service;
  standin::StandInOptions options;
  options.RecordRequests = false;
  for (int w = 0; w < kWallets; ++w)
    options.Wallets.push_back(Wallet(Key(w), kStartBalance));
  options.Prices["export"] = kPrice;
  service.Start(options);

  // The work, fixed by the seed: batches of 1 to 25 events and consumes, dealt to the threads.
  std::mt19937_64 random(seed);
  std::vector<std::vector<std::vector<Event>>> batches(kThreads);
  std::vector<std::vector<std::pair<std::string, int>>> consumes(kThreads);
  std::map<int, Expected> expected;
  for (int i = 0, thread = 0; i < eventCount; thread = (thread + 1) % kThreads) {
    std::vector<Event> batch;
    const int size = std::min<int>(1 + static_cast<int>(random() % 25), eventCount - i);
    for (int k = 0; k < size; ++k, ++i) {
      Event e{"s" + std::to_string(seed) + "-e" + std::to_string(i),
              static_cast<std::int64_t>(random() % 5000), static_cast<std::int64_t>(random() % 900),
              static_cast<std::int64_t>(random() % 70)};
      Expected& sum = expected[thread % kWallets];
      ++sum.Events;
      sum.Input += e.Input;
      sum.Output += e.Output;
      sum.Reasoning += e.Reasoning;
      batch.push_back(std::move(e));
    }
    batches[thread].push_back(std::move(batch));
  }
  for (int i = 0; i < consumeCount; ++i) {
    const int thread = i % kThreads;
    const int quantity = 1 + static_cast<int>(random() % 3);
    consumes[thread].emplace_back("s" + std::to_string(seed) + "-op" + std::to_string(i), quantity);
    Expected& sum = expected[thread % kWallets];
    ++sum.Operations;
    sum.Units += quantity;
  }

  service.SetFaultMode(standin::FaultMode{.Seed = seed});
  Figures figures;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string create = R"({"licenseKey":")" + Key(t % kWallets) +
                                 R"(","apiKey":"fault-run-app-key","serverEndpoint":")" +
                                 service.BaseUrl() + "\"}";
      const JsonValue created = Parse(Take(qv_client_create(create.c_str())));
      ASSERT_TRUE(IsOk(created));
      const qv_handle handle = std::stoll(created.Find("handle")->Text());
      // Reports and consumes interleaved, so both kinds of request meet the faults together.
      for (std::size_t i = 0; i < std::max(batches[t].size(), consumes[t].size()); ++i) {
        if (i < batches[t].size()) ReportUntilDone(handle, batches[t][i], figures);
        if (i < consumes[t].size())
          ConsumeUntilDone(handle, consumes[t][i].first, consumes[t][i].second, figures);
      }
      Take(qv_client_dispose(handle));
    });
  }
  for (auto& thread : threads)
    thread.join();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const standin::FaultCounts faults = service.Faults();
  service.SetFaultMode(std::nullopt);

  // The service's own view, read cleanly through the library.
  std::int64_t counted = 0;
  std::size_t debited = 0;
  for (int w = 0; w < kWallets; ++w) {
    const std::string create = R"({"licenseKey":")" + Key(w) +
                               R"(","apiKey":"fault-run-app-key","serverEndpoint":")" +
                               service.BaseUrl() + "\"}";
    const qv_handle handle =
        std::stoll(Parse(Take(qv_client_create(create.c_str()))).Find("handle")->Text());
    const JsonValue usage = Parse(Take(qv_client_usage(handle, nullptr)));
    ASSERT_TRUE(IsOk(usage));
    const JsonValue& total = *usage.Find("usage")->Find("total");
    const Expected& want = expected[w];
    EXPECT_EQ(total.Find("eventCount")->Text(), std::to_string(want.Events)) << "wallet " << w;
    EXPECT_EQ(total.Find("inputTokens")->Text(), std::to_string(want.Input)) << "wallet " << w;
    EXPECT_EQ(total.Find("outputTokens")->Text(), std::to_string(want.Output)) << "wallet " << w;
    EXPECT_EQ(total.Find("reasoningTokens")->Text(), std::to_string(want.Reasoning))
        << "wallet " << w;
    counted += std::stoll(total.Find("eventCount")->Text());
    Take(qv_client_dispose(handle));

    EXPECT_EQ(service.DebitedOperations(Key(w)), want.Operations) << "wallet " << w;
    const auto balance = service.WalletBalance(Key(w));
    ASSERT_TRUE(balance.has_value());
    EXPECT_EQ(*Decimal::Parse(*balance),
              *Decimal::Parse(Cents(kStartCents - kPriceCents * want.Units)))
        << "wallet " << w << " holds " << *balance;
    debited += service.DebitedOperations(Key(w));
  }
  std::printf(
      "fault run seed %llu: %d events, %d consumes from %d threads in %.1f s\n"
      "  sent %lld requests: dropped after commit %lld, delayed past time-out %lld, 503 %lld, "
      "429 %lld, cut mid-body %lld, clean %lld\n"
      "  calls %ld, repeated %ld; duplicates reported %ld, replayed debits %ld\n"
      "  counted %lld events (expected %d), debited %zu operations (expected %d)\n",
      static_cast<unsigned long long>(seed), eventCount, consumeCount, kThreads, seconds,
      static_cast<long long>(faults.Requests), static_cast<long long>(faults.Dropped),
      static_cast<long long>(faults.Delayed), static_cast<long long>(faults.Unavailable),
      static_cast<long long>(faults.RateLimited), static_cast<long long>(faults.Cut),
      static_cast<long long>(faults.Clean), figures.Calls.load(), figures.Repeats.load(),
      figures.Duplicates.load(), figures.Replays.load(), static_cast<long long>(counted),
      eventCount, debited, consumeCount);
  service.Stop();
}

TEST(FaultRun, EveryEventCountedAndEveryOperationDebitedExactlyOnce) {
  for (std::uint64_t seed : Seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RunSeed(seed, EnvInt("QV_FAULT_EVENTS", 5000), EnvInt("QV_FAULT_CONSUMES", 500));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace quenvira::test
