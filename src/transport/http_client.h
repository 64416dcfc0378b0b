#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/http_url.h"

namespace quenvira::detail {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request body with its content type.
struct HttpBody {
  std::string Text;
  std::string ContentType;
};

struct RequestRoute;

struct HttpRequest {
  std::string Method = "GET";  // GET or POST
  std::string Url;             // absolute
  HttpHeaders Headers;         // sent in this order
  std::optional<std::string> Body;
  // The whole request, redirects and body included; none: the client's own time-out. Carried by
  // each request because one client serves callers with different time-outs.
  std::optional<std::chrono::milliseconds> Timeout;
  // The client's proxy and extra CA; null: the system's (see request_route.h).
  std::shared_ptr<const RequestRoute> Route;
  // False: the caller reads no header of the answer, and a backend may leave HttpResponse::Headers
  // empty (curl does; redirects and cookies work as ever).
  bool KeepHeaders = true;

  // Name compared ignoring letter case.
  bool HasHeader(std::string_view name) const;
  // Sets the body and replaces any Content-Type header with the body's.
  void SetContent(HttpBody body);
};

// A request read and checked once, to be sent any number of times: what Send does with each request
// before it sends it (the method and headers checked, the URL read, the User-Agent added) is done
// here. The URL read is the one the origin check and the backend use.
struct PreparedRequest {
  HttpRequest Request;
  HttpUrl Url;
};
// Throws HttpError for a request Send would refuse.
PreparedRequest PrepareRequest(HttpRequest request);

struct HttpResponse {
  int Status = 0;
  HttpHeaders Headers;  // of the final response, after redirects
  std::string Body;
};

// The request could not be made or its answer not read (refused, timed out, TLS, broken stream,
// a header that cannot be sent).
// `Cause` is the one line a caller may see (the "detail" of a network error): what kind of failure
// the transport saw and its own words for it. None: the message says it.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message) : std::runtime_error(message) {}
  HttpError(const std::string& message, std::string cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}

  const std::string& Cause() const { return cause_; }

 private:
  std::string cause_;
};

// The most of an answer's body that a client reads; a longer answer fails with HttpError. The
// service's largest answer (the per-event results of a 100-event usage report) is tens of KiB, so
// 16 MiB is far above any real answer and still small for the host's memory.
inline constexpr std::size_t kMaxResponseBodyBytes = 16 * 1024 * 1024;

// For clients that tests build; the shared client always uses the defaults.
struct HttpClientOptions {
  std::chrono::milliseconds Timeout{30000};  // the whole request, body included
  // A CA that tests trust (see MakeSystemHttpTransport). Test-only: the shared client always has
  // none, and no option, setting or variable reaches it.
  std::string CaFile;
  std::size_t MaxBodyBytes = kMaxResponseBodyBytes;
};

class HttpTransport;

// The HTTP/1.1 client: it checks each request, adds the library's User-Agent unless the request
// names one, follows redirects itself and sends every hop through a transport (the system's one
// unless given). The system transport performs on the calling thread and keeps connections alive,
// so sequential calls reuse one connection and N concurrent calls use at most N; the service's
// cookies are kept for the client's life.
class HttpClient {
 public:
  // The process-wide client: created on first use, never destroyed (a test may put another one
  // in its place with ScopedSharedHttpClient).
  static HttpClient& Shared();
  explicit HttpClient(HttpClientOptions options);
  // Sends through `transport` instead of the system's one; `options.CaFile` is not used.
  HttpClient(std::unique_ptr<HttpTransport> transport, HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Returns once the whole body is read. Throws HttpError, or OperationCanceledError when `cancel`
  // is stopped before the answer is complete. The URL is read once (ParseHttpUrl): one that
  // readers could read two ways is not sent. A redirect to another origin is followed without
  // the key headers, and only for a request without a body: one with a body fails instead, so
  // no part of a key leaves the origin it was meant for; a redirect whose target names a
  // user-info part or reads two ways is not followed at all. No message names a URL's
  // user-info. At process exit every transfer is cancelled, and no request starts any more.
  HttpResponse Send(const HttpRequest& request, const std::stop_token& cancel = {});
  // The same, sending the request itself rather than a copy.
  HttpResponse Send(HttpRequest&& request, const std::stop_token& cancel = {});
  // The same for a request prepared before; a redirect copies it, nothing else does.
  HttpResponse Send(const PreparedRequest& request, const std::stop_token& cancel = {});

 private:
  HttpResponse Exchange(const PreparedRequest& request, const std::stop_token& caller);

  HttpClientOptions options_;
  std::unique_ptr<HttpTransport> transport_;
};

// For tests: while it lives, HttpClient::Shared() returns `client`. Scopes nest; the one made last
// ends first. Requests already under way keep the client they started with.
class ScopedSharedHttpClient {
 public:
  explicit ScopedSharedHttpClient(HttpClient& client);
  ~ScopedSharedHttpClient();
  ScopedSharedHttpClient(const ScopedSharedHttpClient&) = delete;
  ScopedSharedHttpClient& operator=(const ScopedSharedHttpClient&) = delete;

 private:
  HttpClient* previous_;
};

}  // namespace quenvira::detail
