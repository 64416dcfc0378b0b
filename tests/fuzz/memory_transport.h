#pragma once

// A transport that answers from memory: each request to the service takes the next scripted
// answer (status, body, redirect target); with none left it fails as a refused connection would.
// Only the thread that scripts takes answers: background work (log uploads, the outbox's sender)
// would otherwise race the calls for the script, so uploads get 200 and the rest 503.

#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "transport/http_transport.h"

namespace quenvira::fuzz {

struct ScriptedAnswer {
  int Status = 200;
  std::string Body;
  std::string Location;
};

class MemoryTransport : public detail::HttpTransport {
 public:
  void Script(std::deque<ScriptedAnswer> answers) {
    std::lock_guard guard(lock_);
    answers_ = std::move(answers);
    caller_ = std::this_thread::get_id();
  }

  detail::HttpHop Perform(const detail::HttpRequest& request, const detail::HttpUrl&,
                          std::chrono::steady_clock::time_point, const EitherToken&) override {
    detail::HttpHop hop;
    if (request.Url.find("/sdk/logs") != std::string::npos) {
      hop.Status = 200;
      return hop;
    }
    std::lock_guard guard(lock_);
    if (std::this_thread::get_id() != caller_) {
      hop.Status = 503;
      return hop;
    }
    if (answers_.empty()) throw detail::HttpError("Connection refused (scripted).");
    ScriptedAnswer next = std::move(answers_.front());
    answers_.pop_front();
    hop.Status = next.Status;
    hop.Body = std::move(next.Body);
    hop.Location = std::move(next.Location);
    hop.Headers.emplace_back("Content-Type", "application/json");
    return hop;
  }

 private:
  std::mutex lock_;
  std::deque<ScriptedAnswer> answers_;
  std::thread::id caller_;
};

}  // namespace quenvira::fuzz
