#include "core/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace quenvira::detail {
namespace {

using namespace std::chrono_literals;

// A count-down latch on a mutex and a condition variable. std::latch of the Windows C++ library
// (GCC 12, no futex) loses wake-ups, which would make this file test the library's latch.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  void CountDown() {
    std::lock_guard guard(lock_);
    if (--count_ <= 0) changed_.notify_all();
  }
  void Wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return count_ <= 0; });
  }
  void ArriveAndWait() {
    CountDown();
    Wait();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_;
};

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
  Latch both(2);
  auto first = pool.Submit([&] { both.ArriveAndWait(); });
  auto second = pool.Submit([&] { both.ArriveAndWait(); });
  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);

  // Many more tasks than threads: every one runs, and posting them returns while they wait.
  std::atomic<int> done{0};
  Latch release(1);
  for (int i = 0; i < 200; ++i)
    pool.Post([&] {
      release.Wait();
      ++done;
    });
  release.CountDown();
  auto last = pool.Submit([] {});
  ASSERT_EQ(last.wait_for(30s), std::future_status::ready);
  for (int i = 0; i < 3000 && done.load() < 200; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done.load(), 200);
}

}  // namespace
}  // namespace quenvira::detail
