#include "core/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/background_work.h"

namespace quenvira::detail {
namespace {

// Everything the pool's threads share. A fork child gets a new one: the parent's threads do not
// exist there, and their lock and condition variables may be in any state.
struct PoolCore {
  std::mutex lock;
  std::condition_variable ready;    // work arrived, or stop
  std::condition_variable changed;  // a task or a thread ended
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;
  std::size_t idle = 0;  // threads waiting for work
  std::size_t busy = 0;  // tasks running
  std::size_t live = 0;  // threads not yet ended
  bool stopping = false;
};

thread_local PoolCore* currentPool = nullptr;  // the pool whose thread this is, if any

class ThreadPool final : public WorkerPool, public BackgroundActivity {
 public:
  ThreadPool()
      : maxThreads_(std::max(2u, std::min(8u, std::thread::hardware_concurrency()))),
        core_(new PoolCore()) {}

  void Enqueue(std::function<void()> work) override {
    PoolCore& core = *core_.load();
    std::unique_lock guard(core.lock);
    if (core.stopping) return;  // the process is exiting: nothing new runs
    core.queue.push_back(std::move(work));
    // Threads start lazily: one more only when no thread is free to take the new work.
    if (core.idle < core.queue.size() && core.threads.size() < maxThreads_ &&
        BackgroundWork::Register(*this)) {
      try {
        core.threads.emplace_back([&core] { RunWorker(core); });
        ++core.live;
      } catch (const std::system_error&) {
        if (core.threads.empty()) {
          // No thread at all can run it: run it here rather than never.
          auto task = std::move(core.queue.back());
          core.queue.pop_back();
          guard.unlock();
          RunTask(task);
          return;
        }
        // Otherwise the existing threads take it in turn.
      }
    }
    guard.unlock();
    core.ready.notify_one();
  }

  void RequestStop() override {
    PoolCore& core = *core_.load();
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard guard(core.lock);
      core.stopping = true;
      dropped.swap(core.queue);  // work not yet started is given up
    }
    core.ready.notify_all();
  }

  void WaitIdle(Deadline until) override {
    PoolCore& core = *core_.load();
    std::unique_lock guard(core.lock);
    const std::size_t mine = currentPool == &core ? 1 : 0;  // exit called from a pool task
    core.changed.wait_until(guard, until, [&] { return core.busy <= mine; });
  }

  void Join(Deadline until) override {
    PoolCore& core = *core_.load();
    std::unique_lock guard(core.lock);
    const std::size_t mine = currentPool == &core ? 1 : 0;
    const bool ended = core.changed.wait_until(guard, until, [&] { return core.live <= mine; });
    auto threads = std::move(core.threads);
    guard.unlock();
    for (auto& thread : threads) {
      // A thread still running after the limit is left to the exit; so is the calling thread.
      if (ended && thread.get_id() != std::this_thread::get_id())
        thread.join();
      else
        thread.detach();
    }
  }

  void ForgetAfterFork() override {
    core_.store(new PoolCore());  // the parent's is abandoned untouched
  }

 private:
  static void RunTask(std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      // A posted task has nobody to report to; Submit's futures carry their own failures.
    }
  }

  static void RunWorker(PoolCore& core) {
    currentPool = &core;
    std::unique_lock guard(core.lock);
    for (;;) {
      ++core.idle;
      core.ready.wait(guard, [&] { return !core.queue.empty() || core.stopping; });
      --core.idle;
      if (core.stopping) break;
      auto task = std::move(core.queue.front());
      core.queue.pop_front();
      ++core.busy;
      guard.unlock();
      RunTask(task);
      task = nullptr;  // release what the task holds before waiting again
      guard.lock();
      --core.busy;
      core.changed.notify_all();
    }
    --core.live;
    core.changed.notify_all();
  }

  const std::size_t maxThreads_;
  std::atomic<PoolCore*> core_;
};

}  // namespace

WorkerPool& WorkerPool::Shared() {
  // Never destroyed: at process exit the life-cycle hooks stop and join its threads instead.
  static ThreadPool* const pool = new ThreadPool();
  return *pool;
}

void WorkerPool::Post(std::function<void()> work) {
  Enqueue(std::move(work));
}

}  // namespace quenvira::detail
