#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenvira::detail {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request body with its content type.
struct HttpBody {
  std::string Text;
  std::string ContentType;
};

struct HttpRequest {
  std::string Method = "GET";  // GET or POST
  std::string Url;             // absolute
  HttpHeaders Headers;         // sent in this order
  std::optional<std::string> Body;

  // Name compared ignoring letter case.
  bool HasHeader(std::string_view name) const;
  // Sets the body and replaces any Content-Type header with the body's.
  void SetContent(HttpBody body);
};

struct HttpResponse {
  int Status = 0;
  HttpHeaders Headers;  // of the final response, after redirects
  std::string Body;
};

// The request could not be made or its answer not read (refused, timed out, TLS, broken stream,
// a header that cannot be sent).
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message) : std::runtime_error(message) {}
};

// For clients that tests build; the shared client always uses the defaults.
struct HttpClientOptions {
  std::chrono::milliseconds Timeout{30000};  // the whole request, body included
  std::string CaFile;                        // trusted instead of the system's CA store
};

// One process-wide HTTP/1.1 client over a pool of curl handles. A request takes an idle handle,
// performs on the calling thread and gives the handle back; each handle keeps its connection
// alive, so sequential calls reuse one connection and N concurrent calls use at most N. DNS and
// TLS sessions are shared; the service's cookies live in one jar for the client.
class HttpClient {
 public:
  // Created on first use, never destroyed.
  static HttpClient& Shared();
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Returns once the whole body is read. Throws HttpError, or OperationCanceledError when `cancel`
  // is stopped before the answer is complete.
  HttpResponse Send(const HttpRequest& request, const std::stop_token& cancel = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenvira::detail
