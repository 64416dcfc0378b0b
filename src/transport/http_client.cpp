#include "transport/http_client.h"

#include <atomic>
#include <optional>

#include "core/errors.h"
#include "core/utf8.h"
#include "transport/http_transport.h"
#include "transport/http_url.h"
#include "transport/user_agent.h"

namespace quenvira::detail {
namespace {

constexpr int kMaxRedirects = 10;

// The client Shared() hands out; null until first use (or after a test's scope ends).
constinit std::atomic<HttpClient*> g_shared{nullptr};

HttpClient& InstallDefaultClient() {
  static HttpClient* const client = new HttpClient(HttpClientOptions{});  // lives until exit
  HttpClient* expected = nullptr;
  g_shared.compare_exchange_strong(expected, client, std::memory_order_acq_rel);
  return expected ? *expected : *client;
}

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A line break would smuggle in a header of its own.
void CheckHeader(const std::string& name, const std::string& value) {
  bool nameOk = !name.empty();
  for (unsigned char c : name)
    nameOk = nameOk && IsTokenChar(c);
  if (!nameOk) throw HttpError("The header name '" + name + "' is not valid.");
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw HttpError("The value of header '" + name + "' contains a line break.");
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void DropHeaders(HttpHeaders& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    for (auto name : names)
      if (EqualsIgnoreCase(header.first, name)) return true;
    return false;
  });
}

}  // namespace

bool HttpRequest::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : Headers)
    if (EqualsIgnoreCase(key, name)) return true;
  return false;
}

void HttpRequest::SetContent(HttpBody body) {
  DropHeaders(Headers, {"Content-Type"});
  Headers.emplace_back("Content-Type", std::move(body.ContentType));
  Body = std::move(body.Text);
}

HttpClient& HttpClient::Shared() {
  if (HttpClient* client = g_shared.load(std::memory_order_acquire)) [[likely]]
    return *client;
  return InstallDefaultClient();
}

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), transport_(MakeSystemHttpTransport(options_)) {}

HttpClient::HttpClient(std::unique_ptr<HttpTransport> transport, HttpClientOptions options)
    : options_(std::move(options)), transport_(std::move(transport)) {
  if (!transport_) throw HttpError("No HTTP transport was given.");
}

HttpClient::~HttpClient() = default;

// Redirects are followed here rather than by the transport, so that the keys this library adds as
// headers never travel to another origin, and an HTTPS request never continues over plain HTTP.
HttpResponse HttpClient::Send(const HttpRequest& request, const std::stop_token& cancel) {
  return Send(HttpRequest(request), cancel);
}

HttpResponse HttpClient::Send(HttpRequest&& request, const std::stop_token& cancel) {
  if (cancel.stop_requested()) throw OperationCanceledError();
  if (request.Method != "GET" && request.Method != "POST")
    throw HttpError("The HTTP method '" + request.Method + "' is not supported.");
  for (const auto& [name, value] : request.Headers)
    CheckHeader(name, value);

  const auto deadline =
      std::chrono::steady_clock::now() + request.Timeout.value_or(options_.Timeout);
  // The request itself is sent, not a copy; the origin is needed only when a redirect comes.
  HttpRequest hop = std::move(request);
  const bool https = IsHttpsUrl(hop.Url);
  std::optional<std::string> origin;
  if (!hop.HasHeader("User-Agent")) hop.Headers.emplace_back("User-Agent", UserAgent());
  for (int redirects = 0;; ++redirects) {
    if (std::chrono::steady_clock::now() >= deadline) throw HttpError("The request timed out.");
    HttpHop answer = transport_->Perform(hop, deadline, cancel);
    std::string location =
        answer.Location.empty() ? std::string() : ResolveUrl(hop.Url, answer.Location);
    if (!IsRedirect(answer.Status) || location.empty())
      return HttpResponse{answer.Status, std::move(answer.Headers), std::move(answer.Body)};
    if (redirects == kMaxRedirects) throw HttpError("Too many redirects.");
    if (https && !IsHttpsUrl(location))
      throw HttpError("A redirect from HTTPS to plain HTTP was refused.");
    if (!origin) origin = OriginOf(hop.Url);  // still the first URL: it changes below
    if (OriginOf(location) != *origin) DropHeaders(hop.Headers, {"X-API-KEY", "X-License-Key"});
    // As browsers and curl do: 303, and 301/302 after a POST, continue as a GET without body.
    if (answer.Status == 303 || (hop.Method == "POST" && answer.Status <= 302)) {
      hop.Method = "GET";
      hop.Body.reset();
      DropHeaders(hop.Headers, {"Content-Type"});
    }
    hop.Url = std::move(location);
  }
}

ScopedSharedHttpClient::ScopedSharedHttpClient(HttpClient& client)
    : previous_(g_shared.exchange(&client, std::memory_order_acq_rel)) {}

ScopedSharedHttpClient::~ScopedSharedHttpClient() {
  g_shared.store(previous_, std::memory_order_release);
}

}  // namespace quenvira::detail
