#pragma once

#include <chrono>
#include <optional>

namespace quenvira::detail {

// The time-out of the client whose operation runs on this thread. The managers are shared by all
// clients, so a client's own time-out rides along with its operation instead of living in them:
// every service request made on this thread while the scope lives carries it
// (HttpRequest::Timeout). Scopes nest; none means the HTTP client's own time-out.
class ScopedRequestTimeout {
 public:
  explicit ScopedRequestTimeout(std::optional<std::chrono::milliseconds> timeout) noexcept;
  ~ScopedRequestTimeout();
  ScopedRequestTimeout(const ScopedRequestTimeout&) = delete;
  ScopedRequestTimeout& operator=(const ScopedRequestTimeout&) = delete;

  static std::optional<std::chrono::milliseconds> Current() noexcept;

 private:
  std::optional<std::chrono::milliseconds> previous_;
};

}  // namespace quenvira::detail
