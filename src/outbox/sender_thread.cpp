#include "outbox/sender_thread.h"

namespace quenvira::detail {

SenderThread::~SenderThread() {
  Stop();
}

void SenderThread::Start(std::function<void(std::stop_token)> body) {
  if (thread_.joinable()) thread_.join();
  thread_ = std::jthread(std::move(body));
}

void SenderThread::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

}  // namespace quenvira::detail
