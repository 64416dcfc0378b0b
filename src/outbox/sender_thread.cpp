/*
 * Runs a body on a std::jthread and reports its end through finished_, guarded by lock_, so that
 * callers can wait with a deadline, which a plain join cannot do.
 */
#include "outbox/sender_thread.h"

namespace quenvira::detail {

SenderThread::~SenderThread() {
  RequestStop();
  JoinOrLeave(Deadline::max());
}

void SenderThread::Start(std::function<void(std::stop_token)> body) {
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard guard(lock_);
    // Set before the thread exists, or a quick body's true could be overwritten.
    finished_ = false;
  }
  thread_ = std::jthread([this, body = std::move(body)](std::stop_token stop) {
    body(stop);
    std::lock_guard guard(lock_);
    finished_ = true;
    done_.notify_all();
  });
}

void SenderThread::RequestStop() {
  thread_.request_stop();
}

bool SenderThread::WaitFinished(Deadline until) {
  std::unique_lock guard(lock_);
  if (until == Deadline::max()) {
    done_.wait(guard, [this] { return finished_; });
    return true;
  }
  return done_.wait_until(guard, until, [this] { return finished_; });
}

void SenderThread::JoinOrLeave(Deadline until) {
  if (!thread_.joinable()) return;
  // A thread cannot join itself, so a call from the body detaches.
  if (thread_.get_id() != std::this_thread::get_id() && WaitFinished(until))
    thread_.join();
  else
    thread_.detach();
}

}  // namespace quenvira::detail
