// A service request a client sends again and again, built once per endpoint and API key.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/http_client.h"
#include "transport/request_route.h"

namespace quenvira::detail {

// The request of one operation of one client (method, path under the service endpoint, headers,
// no body), prepared (PrepareRequest) for the endpoint, the API key, the time-out and the route of
// the moment. While none of them changes, a call compares them and reads one pointer: nothing is
// built, copied or written. What is prepared is kept for the life of this object, so that a call
// may go on with what it found while another thread sees a change; a change back finds it again.
// Safe to use from any number of threads.
class RepeatedRequest {
 public:
  // `answerHeaders` false: the caller reads no header of the answer (HttpRequest::KeepHeaders).
  RepeatedRequest(std::string method, std::string path, bool answerHeaders = true) noexcept
      : method_(std::move(method)), path_(std::move(path)), answerHeaders_(answerHeaders) {}
  RepeatedRequest(const RepeatedRequest&) = delete;
  RepeatedRequest& operator=(const RepeatedRequest&) = delete;

  // The request with the headers `makeHeaders()` returns (the caller's, before the API key
  // header), for the endpoint (SdkConfiguration::ServerBaseEndpoint, which throws when it is
  // blank) and key of the moment and this thread's time-out and route (ScopedRequestTimeout,
  // ScopedRequestRoute). The headers may depend on `variant` alone (the account key, say): they
  // are asked for only when it or something else changed.
  template <class MakeHeaders>
  const PreparedRequest& Get(std::string_view variant, MakeHeaders&& makeHeaders) {
    if (const PreparedRequest* current = Current(variant)) return *current;
    return Refresh(variant, makeHeaders());
  }

 private:
  // The prepared request while everything it was built from holds; null otherwise.
  const PreparedRequest* Current(std::string_view variant) const;
  struct Entry {
    std::string Variant;
    std::string Endpoint;
    std::string ApiKey;  // empty: none
    std::optional<std::chrono::milliseconds> Timeout;
    PreparedRequest Prepared;  // its Route keeps the route alive: its address names it
    std::atomic<std::uint64_t> KeyVersion{0};  // ApiKeyHolder::Version() the key was read at
  };
  const PreparedRequest& Refresh(std::string_view variant, const HttpHeaders& headers);

  const std::string method_;
  const std::string path_;
  const bool answerHeaders_;
  std::atomic<const Entry*> current_{nullptr};
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Entry>> entries_;  // grows with the distinct endpoints and keys
};

}  // namespace quenvira::detail
