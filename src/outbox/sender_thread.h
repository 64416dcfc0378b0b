#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace quenvira::detail {

// The one place where the outbox starts and ends its background thread, so that the library's
// process life-cycle rules (exit, unload, fork) apply to it in one spot.
class SenderThread {
 public:
  SenderThread() = default;
  ~SenderThread();
  SenderThread(const SenderThread&) = delete;
  SenderThread& operator=(const SenderThread&) = delete;

  // Starts `body` on a new thread; a thread of an earlier Start that has returned is joined first.
  void Start(std::function<void(std::stop_token)> body);
  // Asks the thread to stop (its stop token fires, which also cancels a request under way) and
  // waits for it.
  void Stop();

 private:
  std::jthread thread_;
};

}  // namespace quenvira::detail
