#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quenvira::detail {

struct HttpRequest {
  std::string Method = "GET";
  std::string Url;  // absolute
  std::vector<std::pair<std::string, std::string>> Headers;
  std::optional<std::string> Body;

  bool HasHeader(std::string_view name) const;
};

struct HttpResponse {
  int Status = 0;
  std::string Body;
};

// The request could not be made or its answer not read (refused, timed out, TLS, broken stream).
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message) : std::runtime_error(message) {}
};

struct HttpClientOptions {
  std::chrono::milliseconds Timeout{30000};  // the whole request, body included
  std::string ExtraCaFile;                   // tests: a throwaway CA trusted besides the system's
};

// One process-wide HTTP/1.1 client over a pool of curl handles. A request takes an idle handle,
// performs on the calling thread and gives the handle back; each handle keeps its connection
// alive, so sequential calls reuse one connection and N concurrent calls use at most N. DNS and
// TLS sessions are shared; the service's cookies live in one jar for the process.
class HttpClient {
 public:
  static HttpClient& Shared();
  // A separate client, for tests that need a shorter time-out or an extra CA.
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Throws HttpError, or OperationCanceledError when `cancel` is stopped.
  HttpResponse Send(const HttpRequest& request, const std::stop_token& cancel = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenvira::detail
