#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace quenvira::detail {

// The library's worker pool: a few threads that run posted work in order of arrival. Created on
// first use, lives until the process ends. A task never waits on another task of the pool.
// At process exit work not yet started is dropped and the threads are joined; work posted after
// that is dropped too (a Submit future then reports a broken promise). A fork child starts with
// an empty pool.
class WorkerPool {
 public:
  static WorkerPool& Shared();

  void Post(std::function<void()> work);

  template <class F>
  auto Submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto future = task->get_future();
    Post([task] { (*task)(); });
    return future;
  }

  virtual ~WorkerPool() = default;

 protected:
  WorkerPool() = default;
  // Queues one piece of work without blocking the caller.
  virtual void Enqueue(std::function<void()> work) = 0;
};

}  // namespace quenvira::detail
