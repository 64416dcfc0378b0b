// The durable outbox from real host processes: one killed at a seeded moment of its enqueues and
// sends (SIGKILL on POSIX, TerminateProcess on Windows) and a fresh one draining; two at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "outbox_wire.h"
#include "stand_in_service.h"
#include "temp_dir.h"

#ifndef QUENVIRA_OUTBOX_HOST
#error "QUENVIRA_OUTBOX_HOST names the outbox host program built for this test"
#endif

namespace quenvira::test {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// Wine starts a process in a few hundred milliseconds and syncs files slowly: later kills, fewer
// runs and calls. The hosts use the session prefix's own per-user folder, so each run has a key of
// its own and thus an outbox of its own.
constexpr int kSeeds[] = {11, 23, 37};
constexpr int kKillAfterMs[] = {400, 1500};
constexpr int kConcurrentCalls = 60;
#else
constexpr int kSeeds[] = {11, 23, 37, 41, 59};
constexpr int kKillAfterMs[] = {30, 250};
constexpr int kConcurrentCalls = 150;
#endif

class OutboxProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "home");
    service_.Start({});
  }

  ChildProcess Host(const std::string& prefix, int calls, int seed, double flushSeconds) {
    std::ostringstream flush;
    flush << flushSeconds;
    // On POSIX the hosts' per-user folders are this test's own.
    return ChildProcess(
        {QUENVIRA_OUTBOX_HOST, service_.BaseUrl(), key_, prefix, std::to_string(calls),
         std::to_string(seed), flush.str()},
        {{"XDG_DATA_HOME", (root_ / "data").string()}, {"HOME", (root_ / "home").string()}});
  }

  TempDir root_;
  const std::string key_ =
      "OUTBOX-KEY-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  standin::StandInService service_;
};

TEST_F(OutboxProcessTest, KilledHostThenAFreshOneDrainsEachEventOnce) {
  std::size_t acknowledged = 0, counted = 0, duplicates = 0;
  for (const int seed : kSeeds) {
    SCOPED_TRACE(seed);
    const std::string prefix = "k" + std::to_string(seed);
    std::mt19937 random(static_cast<unsigned>(seed));
    ChildProcess host = Host(prefix, 400, seed, 0);
    ASSERT_TRUE(host.Started());
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::uniform_int_distribution<int>(kKillAfterMs[0], kKillAfterMs[1])(random)));
    host.Kill();
    const auto acked = AcknowledgedIds(host.ReadAll());
    host.Wait();

    ChildProcess drain = Host(prefix + "-drain", 0, seed, 60);
    ASSERT_TRUE(drain.Started());
    const std::string output = drain.ReadAll();
    EXPECT_EQ(drain.Wait(), 0) << output;
    EXPECT_NE(output.find(R"(flush {"ok":true,"pending":0})"), std::string::npos) << output;

    std::set<std::string> mine;
    for (const auto& id : service_.CountedEventIds(key_))
      if (id.starts_with(prefix + "-")) {
        EXPECT_TRUE(mine.insert(id).second) << "twice: " << id;
      }
    for (const auto& id : acked)
      EXPECT_TRUE(mine.count(id)) << "lost: " << id;
    std::size_t sent = 0;
    for (const auto& id : SentEventIds(service_))
      if (id.starts_with(prefix + "-")) ++sent;
    acknowledged += acked.size();
    counted += mine.size();
    duplicates += sent - mine.size();
  }
  EXPECT_GT(acknowledged, 0u) << "no host lived long enough to enqueue";
  std::cout << "killed-host runs: " << std::size(kSeeds)
            << ", events acknowledged: " << acknowledged << ", counted: " << counted
            << ", duplicates prevented: " << duplicates << "\n";
}

TEST_F(OutboxProcessTest, TwoHostsShareOneOutboxAndOneSender) {
  ChildProcess first = Host("p1", kConcurrentCalls, 1, 60);
  ChildProcess second = Host("p2", kConcurrentCalls, 2, 60);
  ASSERT_TRUE(first.Started() && second.Started());
  const std::string out1 = first.ReadAll(), out2 = second.ReadAll();
  EXPECT_EQ(first.Wait(), 0) << out1;
  EXPECT_EQ(second.Wait(), 0) << out2;
  auto acked = AcknowledgedIds(out1);
  const auto acked2 = AcknowledgedIds(out2);
  acked.insert(acked.end(), acked2.begin(), acked2.end());
  EXPECT_FALSE(acked.empty());

  const auto counted = service_.CountedEventIds(key_);
  EXPECT_EQ(std::set<std::string>(counted.begin(), counted.end()),
            std::set<std::string>(acked.begin(), acked.end()));
  EXPECT_EQ(counted.size(), acked.size());
  // One sender at a time: no batch went out twice.
  EXPECT_EQ(SentEventIds(service_).size(), acked.size());
  std::cout << "two hosts: events acknowledged: " << acked.size() << ", counted: " << counted.size()
            << "\n";
}

}  // namespace
}  // namespace quenvira::test
