// The HTTP transport over WinHTTP: one asynchronous session for the process's requests (its
// connections are kept alive and reused, its cookies kept in memory), the system's proxy settings,
// the system's certificate validation. The calling thread drives each hop and waits on events, so
// a time-out or a cancellation closes the request handle and returns at once.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/errors.h"
#include "transport/http_transport.h"
#include "transport/request_route.h"
#include "transport/winhttp/session_cookies.h"
#include "transport/winhttp/winhttp_proxy.h"
#include "transport/winhttp/winhttp_route.h"
#include "transport/winhttp/winhttp_text.h"
#include "transport/winhttp/winhttp_transport.h"
#include "transport/winhttp/winhttp_trust.h"
#include "transport/winhttp/winhttp_wait.h"

namespace quenvira::detail {
namespace {

// A handle closed synchronously: session and connection handles have no callback of ours.
struct PlainHandle {
  HINTERNET handle = nullptr;
  PlainHandle() = default;
  explicit PlainHandle(HINTERNET h) : handle(h) {}
  PlainHandle(const PlainHandle&) = delete;
  PlainHandle& operator=(const PlainHandle&) = delete;
  ~PlainHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

struct Event {
  HANDLE handle;
  explicit Event(bool manualReset) : handle(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {
    if (!handle) throw HttpError("Could not create an event for the HTTP request.");
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { CloseHandle(handle); }
};

// What one request handle's callbacks and its driving thread share. Both own it: it goes once the
// thread is done and WinHTTP has said the handle is closing (after a time-out that can be later,
// when WinHTTP finishes the operation under way first).
struct AsyncHop {
  Event completed{false};
  DWORD bytes = 0;  // of the last completion
  DWORD error = 0;  // of the last completion; 0 = success
  DWORD secureFailure = 0;
  const ExtraTrust* trust = nullptr;  // checks the server's chain itself, when set
  std::wstring serverName;
  bool rejected = false;             // by `trust`
  std::atomic<bool> closing{false};  // the request handle is closed, or being closed
  std::atomic<int> owners{2};        // the driving thread and WinHTTP
  std::string buffer = std::string(64 * 1024, '\0');

  void Release() {
    if (owners.fetch_sub(1) == 1) delete this;
  }

  // Closes the request handle once, whichever thread comes first.
  void Close(HINTERNET request) {
    if (!closing.exchange(true)) WinHttpCloseHandle(request);
  }

  void Complete(DWORD byteCount, DWORD errorCode) {
    bytes = byteCount;
    error = errorCode;
    SetEvent(completed.handle);
  }
};

void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                       DWORD length) {
  auto* hop = reinterpret_cast<AsyncHop*>(context);
  if (!hop) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      // After the TLS handshake, before anything of the request goes out.
      if (hop->trust && !hop->closing && !hop->trust->Accepts(handle, hop->serverName)) {
        hop->rejected = true;
        hop->Close(handle);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      if (info && length >= sizeof(DWORD)) hop->secureFailure = *static_cast<DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      hop->Complete(0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      hop->Complete(info ? *static_cast<DWORD*>(info) : 0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      hop->Complete(length, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      hop->Complete(0, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      hop->Release();
      break;
    default:
      break;
  }
}

constexpr DWORD kCallbacks = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                             WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
                             WINHTTP_CALLBACK_FLAG_SECURE_FAILURE;

bool IsSecureFailure(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return true;
    default:
      return false;
  }
}

// `origin` names where the request went, without user-info or path.
std::string DescribeError(DWORD error, const AsyncHop& hop, const std::string& origin) {
  if (hop.rejected) return "The server's certificate was not accepted.";
  if (IsSecureFailure(error))
    return "The server's certificate was not accepted (WinHTTP error " + std::to_string(error) +
           ", flags " + std::to_string(hop.secureFailure) + ").";
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The request timed out.";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Could not connect to " + origin + " (WinHTTP error " + std::to_string(error) + ").";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The host of " + origin + " could not be resolved.";
    default:
      return "The HTTP request failed (WinHTTP error " + std::to_string(error) + ").";
  }
}

// What a caller may be shown of a certificate WinHTTP refused: the flags of its SECURE_FAILURE.
std::string DescribeSecureFailure(DWORD flags) {
  std::string reasons;
  const auto add = [&](DWORD flag, const char* text) {
    if (!(flags & flag)) return;
    if (!reasons.empty()) reasons += ", ";
    reasons += text;
  };
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "the chain ends in a root that is not trusted");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "the name does not match the host");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
      "the certificate has expired or is not valid yet");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "the certificate was revoked");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "revocation could not be checked");
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "the certificate is invalid");
  add(WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed");
  return reasons.empty() ? "the certificate or the secure channel was refused" : reasons;
}

// The kind of failure first, then the message: the "detail" of a network error.
std::string CauseOf(DWORD error, const AsyncHop& hop, const std::string& message) {
  if (hop.rejected) return "TLS verification failed: " + message;
  if (IsSecureFailure(error))
    return "TLS verification failed: " + DescribeSecureFailure(hop.secureFailure) +
           " (WinHTTP error " + std::to_string(error) + ")";
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "timed out: " + message;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "connection refused or unreachable: " + message;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection broke: " + message;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "name resolution failed: " + message;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the answer was not HTTP or was cut short: " + message;
    default:
      return message;
  }
}

// Drives one request handle, whose callbacks report to `hop`. On any way out the handle is closed
// and the thread lets go of the hop.
class RequestRun {
 public:
  RequestRun(HINTERNET request, AsyncHop* hop, std::string origin,
             std::chrono::steady_clock::time_point deadline, const EitherToken& cancel)
      : request_(request),
        hop_(hop),
        origin_(std::move(origin)),
        deadline_(deadline),
        cancel_(cancel) {}
  RequestRun(const RequestRun&) = delete;
  RequestRun& operator=(const RequestRun&) = delete;

  ~RequestRun() {
    hop_->Close(request_);
    hop_->Release();
  }

  AsyncHop& Hop() { return *hop_; }

  // Waits for the completion of the operation that `started` reports on (false: it failed at
  // once). Returns the completion's byte count.
  DWORD Await(BOOL started) {
    if (!started) Fail(GetLastError());
    switch (WaitForEvent(hop_->completed.handle, deadline_, cancel_)) {
      case WaitEnd::Signaled:
        break;
      case WaitEnd::TimedOut:
        throw HttpError("The request timed out.",
                        "timed out: no complete answer within the time-out");
      case WaitEnd::Cancelled:
        throw OperationCanceledError();
      case WaitEnd::Failed:
        throw HttpError("Waiting for the HTTP request failed.");
    }
    if (hop_->error) Fail(hop_->error);
    return hop_->bytes;
  }

 private:
  [[noreturn]] void Fail(DWORD error) {
    if (cancel_.stop_requested()) throw OperationCanceledError();
    const std::string message = DescribeError(error, *hop_, origin_);
    throw HttpError(message, CauseOf(error, *hop_, message));
  }

  HINTERNET request_;
  AsyncHop* hop_;
  std::string origin_;
  std::chrono::steady_clock::time_point deadline_;
  const EitherToken& cancel_;
};

DWORD QueryNumber(HINTERNET request, DWORD query) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &value, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return value;
}

std::wstring QueryText(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(size / sizeof(wchar_t));
  return text;
}

// Whether an answer of this status carries a body (RFC 9110: not 1xx, 204 or 304).
bool HasBody(int status) {
  return status >= 200 && status != 204 && status != 304;
}

bool IsChunked(HINTERNET request) {
  const std::string coding = NarrowHeaderText(QueryText(request, WINHTTP_QUERY_TRANSFER_ENCODING));
  return !coding.empty();  // chunked is the only coding HTTP/1.1 allows last
}

// The answer's headers, from the raw block after the status line.
HttpHeaders ParseHeaders(const std::wstring& raw) {
  HttpHeaders headers;
  const std::string block = NarrowHeaderText(raw);
  std::size_t start = block.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = block.find("\r\n", start);
    const std::string_view line =
        std::string_view(block).substr(start, end == std::string::npos ? end : end - start);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos)
      headers.emplace_back(std::string(TrimHeaderText(line.substr(0, colon))),
                           std::string(TrimHeaderText(line.substr(colon + 1))));
    start = end;
  }
  return headers;
}

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport(const HttpClientOptions& options, ProxySettings proxy)
      : maxBodyBytes_(options.MaxBodyBytes),
        proxy_(std::move(proxy)),
        session_(proxy_.OpenSession(WINHTTP_FLAG_ASYNC)) {
    if (!session_.handle) throw HttpError("Could not open a WinHTTP session.");
    if (!options.CaFile.empty()) trust_ = std::make_unique<ExtraTrust>(options.CaFile);
  }

  HttpHop Perform(const HttpRequest& request, const HttpUrl& url,
                  std::chrono::steady_clock::time_point deadline,
                  const EitherToken& cancel) override;

 private:
  std::size_t maxBodyBytes_;
  SystemProxy proxy_;
  PlainHandle session_;
  std::unique_ptr<ExtraTrust> trust_;
  SessionCookies cookies_;
  std::mutex routeLock_;
  // One session per proxy that a client named ("" for direct), kept for the transport's life.
  std::map<std::string, std::unique_ptr<PlainHandle>> routeSessions_;

  HINTERNET SessionFor(const std::string& proxy) {
    std::lock_guard guard(routeLock_);
    auto& session = routeSessions_[proxy];
    if (!session) {
      session = std::make_unique<PlainHandle>(OpenExplicitProxySession(proxy, WINHTTP_FLAG_ASYNC));
      if (!session->handle) {
        session.reset();
        throw HttpError("Could not open a WinHTTP session for the client's proxy.");
      }
    }
    return session->handle;
  }
};

HttpHop WinHttpTransport::Perform(const HttpRequest& request, const HttpUrl& url,
                                  std::chrono::steady_clock::time_point deadline,
                                  const EitherToken& cancel) {
  if (cancel.stop_requested()) throw OperationCanceledError();
  // Host, port and path as the client's origin check saw them; WinHTTP reads no URL text.
  const std::wstring host = WidenUtf8(url.Host);
  const std::string origin = url.Origin();
  const std::string* explicitProxy =
      request.Route && request.Route->Proxy ? &*request.Route->Proxy : nullptr;
  PlainHandle connection(WinHttpConnect(
      explicitProxy ? SessionFor(*explicitProxy) : session_.handle, host.c_str(), url.Port, 0));
  if (!connection.handle) throw HttpError("The origin " + origin + " cannot be requested.");

  const std::wstring method = request.Method == "GET" ? L"GET" : L"POST";
  const std::wstring target = WidenUtf8(url.Target());
  HINTERNET handle = WinHttpOpenRequest(connection.handle, method.c_str(), target.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        url.Secure ? WINHTTP_FLAG_SECURE : 0);
  if (!handle) throw HttpError("Could not open the HTTP request.");

  auto hop = std::make_unique<AsyncHop>();
  hop->serverName = host;
  if (url.Secure) hop->trust = trust_.get();
  AsyncHop* context = hop.get();
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
      WinHttpSetStatusCallback(handle, OnStatus, kCallbacks, 0) ==
          WINHTTP_INVALID_STATUS_CALLBACK) {
    WinHttpCloseHandle(handle);  // no HANDLE_CLOSING of ours can come: the hop goes with `hop`
    throw HttpError("Could not prepare the HTTP request.");
  }
  RequestRun run(handle, hop.release(), origin, deadline, cancel);

  // Redirects are decided by the client above; the whole-request time-out is enforced by the
  // waits, so WinHTTP's own time-outs only need to be no shorter.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const int timeout = static_cast<int>(std::max<long long>(1, total.count()));
  WinHttpSetTimeouts(handle, timeout, timeout, timeout, timeout);
  if (run.Hop().trust) {
    // The chain is checked against the extra CA in the SENDING_REQUEST callback instead.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  if (!explicitProxy)
    proxy_.Apply(handle, url, deadline, cancel);  // else the session is that proxy's
  // The client's own cookie engine: the same rules as the curl transport's, on every system.
  DWORD noCookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies);

  // The final lines are checked as the client checked the request's own: the cookies come from
  // answers, and none of them may become a line of its own.
  std::wstring headers;
  const auto addHeader = [&](const std::string& name, const std::string& value) {
    CheckHeader(name, value);
    headers +=
        WidenHeaderText(name) + (value.empty() ? L":" : L": ") + WidenHeaderText(value) + L"\r\n";
  };
  for (const auto& [name, value] : request.Headers)
    addHeader(name, value);
  if (const std::string cookies = cookies_.HeaderFor(request.Url);
      !cookies.empty() && !request.HasHeader("Cookie"))
    addHeader("Cookie", cookies);
  if (!headers.empty() &&
      !WinHttpAddRequestHeaders(handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD))
    throw HttpError("The request headers could not be set.");

  const std::string* body = request.Body ? &*request.Body : nullptr;
  const DWORD length = body ? static_cast<DWORD>(body->size()) : 0;
  LPVOID data = body && length ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
  // A proxy of the client's that asks for its credentials gets them once, as WinHTTP wants it:
  // after its 407, on the same request.
  for (bool credentialsGiven = false;;) {
    run.Await(WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length,
                                 reinterpret_cast<DWORD_PTR>(context)));
    run.Await(WinHttpReceiveResponse(handle, nullptr));
    if (credentialsGiven || !explicitProxy ||
        QueryNumber(handle, WINHTTP_QUERY_STATUS_CODE) != 407 ||
        !SetProxyCredentials(handle, *explicitProxy))
      break;
    credentialsGiven = true;
  }

  HttpHop answer;
  answer.Status = static_cast<int>(QueryNumber(handle, WINHTTP_QUERY_STATUS_CODE));
  answer.Headers = ParseHeaders(QueryText(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF));
  cookies_.Store(request.Url, answer.Headers);
  if (IsRedirect(answer.Status))
    answer.Location = NarrowHeaderText(QueryText(handle, WINHTTP_QUERY_LOCATION));

  // An announced length above the limit ends the request before any of the body is read.
  const std::string announced = NarrowHeaderText(QueryText(handle, WINHTTP_QUERY_CONTENT_LENGTH));
  unsigned long long announcedLength = 0;
  const auto parsed =
      std::from_chars(announced.data(), announced.data() + announced.size(), announcedLength);
  if ((parsed.ec == std::errc() && announcedLength > maxBodyBytes_) ||
      parsed.ec == std::errc::result_out_of_range)
    throw BodyTooLarge(maxBodyBytes_);

  AsyncHop& state = run.Hop();
  for (;;) {
    const DWORD got = run.Await(WinHttpReadData(handle, state.buffer.data(),
                                                static_cast<DWORD>(state.buffer.size()), nullptr));
    if (got == 0) break;
    if (!AppendWithinLimit(answer.Body, std::string_view(state.buffer.data(), got), maxBodyBytes_))
      throw BodyTooLarge(maxBodyBytes_);
  }
  // WinHTTP ends the read quietly when the connection closes before the announced length: a
  // body cut short is a broken transfer (as curl reports it), not a shorter answer.
  const bool lengthNamed = !announced.empty() && parsed.ec == std::errc() &&
                           parsed.ptr == announced.data() + announced.size();
  if (lengthNamed && HasBody(answer.Status) && !IsChunked(handle) &&
      answer.Body.size() < announcedLength) {
    const std::string message = "The connection closed after " +
                                std::to_string(answer.Body.size()) + " of the " + announced +
                                " bytes the answer announced.";
    throw HttpError(message, "the answer body was cut short: " + message);
  }
  return answer;
}

}  // namespace

std::unique_ptr<HttpTransport> MakeWinHttpTransport(const HttpClientOptions& options,
                                                    ProxySettings proxy) {
  return std::make_unique<WinHttpTransport>(options, std::move(proxy));
}

std::unique_ptr<HttpTransport> MakeSystemHttpTransport(const HttpClientOptions& options) {
  return MakeWinHttpTransport(options, ReadUserProxySettings());
}

}  // namespace quenvira::detail
