#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/cancellation.h"
#include "transport/http_client.h"
#include "transport/http_url.h"

namespace quenvira::detail {

// The answer to one hop of a request: redirects are not followed.
struct HttpHop {
  int Status = 0;
  HttpHeaders Headers;  // of the final answer of this hop (interim answers dropped)
  std::string Body;
  std::string Location;  // for a redirect: its Location as sent (absolute or relative)
};

// What HttpClient sends its hops through. HttpClient has checked the request before: the method
// is GET or POST, every header name is a token and no value holds a line break or a NUL.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // Performs one hop on the calling thread and returns once the whole body is read. It connects
  // to `url`, the parts the client's origin check saw, never to a reading of its own of
  // `request.Url` (kept for messages). Throws HttpError (also once `deadline` has passed, once
  // the body passes the client's MaxBodyBytes: see AppendWithinLimit, or when the answer ends
  // before the body its Content-Length or chunked framing announced), or
  // OperationCanceledError when `cancel` is stopped before the answer is complete. Safe to call
  // from any number of threads at once.
  virtual HttpHop Perform(const HttpRequest& request, const HttpUrl& url,
                          std::chrono::steady_clock::time_point deadline,
                          const EitherToken& cancel) = 0;
};

// Throws HttpError unless the header goes as one line: a token for a name, no line break or NUL
// in the value. HttpClient checks every request's headers; a transport checks what it adds.
void CheckHeader(const std::string& name, const std::string& value);

// The statuses whose Location the client follows (each backend reports the target of these only).
constexpr bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// For a transport's body callback: appends `data` unless the body would then pass `limit`
// (HttpClientOptions::MaxBodyBytes); false then, and the transport stops reading and throws
// BodyTooLarge(limit). HttpClient checks every answer's size again, whatever the transport.
bool AppendWithinLimit(std::string& body, std::string_view data, std::size_t limit);
HttpError BodyTooLarge(std::size_t limit);

// The system's transport of this build (curl, or WinHTTP on Windows). Certificates are always
// checked: against the system's store, or, when a test sets `options.CaFile`, that CA (curl
// trusts it instead of the store, WinHTTP besides it, checked only as the request starts to
// leave: see winhttp_trust.h). A request's Route may add a client's CA file (curl only) and name
// its proxy.
std::unique_ptr<HttpTransport> MakeSystemHttpTransport(const HttpClientOptions& options);

}  // namespace quenvira::detail
