#pragma once

// A transport that answers from memory: each request to the service takes the next scripted
// answer (status, body, redirect target); with none left it fails as a refused connection would.
// Log uploads are answered 200 at once without taking an answer, since they run in the
// background and would otherwise race the calls for the script.

#include <deque>
#include <mutex>
#include <string>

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
  }

  detail::HttpHop Perform(const detail::HttpRequest& request, std::chrono::steady_clock::time_point,
                          const std::stop_token&) override {
    detail::HttpHop hop;
    if (request.Url.find("/sdk/logs") != std::string::npos) {
      hop.Status = 200;
      return hop;
    }
    std::lock_guard guard(lock_);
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
};

}  // namespace quenvira::fuzz
