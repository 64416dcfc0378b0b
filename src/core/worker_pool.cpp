#include "core/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quenvira::detail {
namespace {

class ThreadPool final : public WorkerPool {
 public:
  ThreadPool() : maxThreads_(std::max(2u, std::min(8u, std::thread::hardware_concurrency()))) {}

  void Enqueue(std::function<void()> work) override {
    std::unique_lock guard(lock_);
    queue_.push_back(std::move(work));
    // Threads start lazily: one more only when no thread is free to take the new work.
    if (idle_ < queue_.size() && threads_.size() < maxThreads_) {
      try {
        threads_.emplace_back([this] { RunWorker(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) {
          // No thread at all can run it: run it here rather than never.
          auto task = std::move(queue_.back());
          queue_.pop_back();
          guard.unlock();
          RunTask(task);
          return;
        }
        // Otherwise the existing threads take it in turn.
      }
    }
    guard.unlock();
    ready_.notify_one();
  }

 private:
  static void RunTask(std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      // A posted task has nobody to report to; Submit's futures carry their own failures.
    }
  }

  void RunWorker() {
    std::unique_lock guard(lock_);
    for (;;) {
      ++idle_;
      ready_.wait(guard, [this] { return !queue_.empty(); });
      --idle_;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      RunTask(task);
      task = nullptr;  // release what the task holds before waiting again
      guard.lock();
    }
  }

  const std::size_t maxThreads_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;  // never joined: the pool lives until the process ends
  std::size_t idle_ = 0;
};

}  // namespace

WorkerPool& WorkerPool::Shared() {
  // Never destroyed, so process exit neither joins nor tears down a running worker.
  static ThreadPool* const pool = new ThreadPool();
  return *pool;
}

void WorkerPool::Post(std::function<void()> work) {
  Enqueue(std::move(work));
}

}  // namespace quenvira::detail
