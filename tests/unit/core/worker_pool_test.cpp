#include "core/worker_pool.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace quenvira::detail {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolTest, RunsWorkOffTheCallingThreadAndCarriesResults) {
  auto& pool = WorkerPool::Shared();
  EXPECT_EQ(&pool, &WorkerPool::Shared());
  const auto caller = std::this_thread::get_id();
  auto id = pool.Submit([] { return std::this_thread::get_id(); });
  EXPECT_NE(id.get(), caller);
  EXPECT_EQ(pool.Submit([] { return 6 * 7; }).get(), 42);
}

TEST(WorkerPoolTest, FailuresReachTheFutureAndDoNotStopThePool) {
  auto& pool = WorkerPool::Shared();
  pool.Post([] { throw std::runtime_error("posted"); });
  auto failing = pool.Submit([]() -> int { throw std::runtime_error("submitted"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(pool.Submit([] { return 1; }).get(), 1);
}

TEST(WorkerPoolTest, RunsTasksConcurrentlyAndPostDoesNotBlock) {
  // Two tasks that each wait for the other finish only when two threads run them at once.
  auto& pool = WorkerPool::Shared();
  std::latch both(2);
  auto first = pool.Submit([&] { both.arrive_and_wait(); });
  auto second = pool.Submit([&] { both.arrive_and_wait(); });
  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);

  // Many more tasks than threads: every one runs, and posting them returns while they wait.
  std::atomic<int> done{0};
  std::latch release(1);
  for (int i = 0; i < 200; ++i)
    pool.Post([&] {
      release.wait();
      ++done;
    });
  release.count_down();
  auto last = pool.Submit([] {});
  ASSERT_EQ(last.wait_for(30s), std::future_status::ready);
  for (int i = 0; i < 3000 && done.load() < 200; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done.load(), 200);
}

}  // namespace
}  // namespace quenvira::detail
