#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quenvira::detail {

// The one place where the outbox starts and ends its background thread; the exit sequence of
// core/background_work reaches it through the outbox's activity (outbox.cpp).
class SenderThread {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  SenderThread() = default;
  // Stops and joins (tests; the process-wide senders are never destroyed).
  ~SenderThread();
  SenderThread(const SenderThread&) = delete;
  SenderThread& operator=(const SenderThread&) = delete;

  // Starts `body` on a new thread; a thread of an earlier Start that has returned is joined first.
  void Start(std::function<void(std::stop_token)> body);
  // The stop token fires: waits end and a request under way is cancelled.
  void RequestStop();
  // True once the body has returned (or none was started), waiting at most until `until`.
  bool WaitFinished(Deadline until);
  // Joins the thread when it has finished by `until`; otherwise leaves it running, detached.
  void JoinOrLeave(Deadline until);

 private:
  std::jthread thread_;
  std::mutex lock_;
  std::condition_variable done_;
  bool finished_ = true;
};

}  // namespace quenvira::detail
