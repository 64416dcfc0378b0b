#include "transport/http_client.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/background_work.h"
#include "core/errors.h"
#include "core/thread_slot.h"
#include "core/utf8.h"
#include "transport/http_transport.h"
#include "transport/http_url.h"
#include "transport/user_agent.h"

namespace quenvira::detail {
namespace {

constexpr int kMaxRedirects = 10;

// The client Shared() hands out; null until first use (or after a test's scope ends).
constinit std::atomic<HttpClient*> g_shared{nullptr};

// Every transfer of every client, as background work of the process: at exit, transfers get the
// grace to end, then are cancelled, and the exit waits for them to unwind; a fork child forgets
// the parent's transfers and its shared client (whose connections the parent still uses).
//
// Transfers are counted per thread slot, on cache lines of their own, so that a transfer writes
// nothing other threads write; only a waiter adds them up. A transfer that ends while someone
// waits wakes the waiter, who also looks again every few milliseconds.
class Transfers final : public BackgroundActivity {
 public:
  struct State {
    struct alignas(64) Slot {
      std::atomic<long> running{0};
    };
    static constexpr std::size_t kSlots = 64;
    std::array<Slot, kSlots> slots;
    std::atomic<int> waiters{0};
    std::mutex lock;
    std::condition_variable ended;

    long Running() const {
      long sum = 0;
      for (const auto& slot : slots)
        sum += slot.running.load(std::memory_order_seq_cst);
      return sum;
    }
  };

  static Transfers& Instance() {
    static Transfers* const instance = new Transfers();  // lives until the process ends
    return *instance;
  }

  // Counts one transfer for as long as it lives.
  class Scope {
   public:
    Scope()
        : state_(*Instance().state_.load(std::memory_order_acquire)),
          slot_(state_.slots[ThreadSlot() % State::kSlots]) {
      slot_.running.fetch_add(1, std::memory_order_seq_cst);
    }
    ~Scope() {
      slot_.running.fetch_sub(1, std::memory_order_seq_cst);
      if (state_.waiters.load(std::memory_order_seq_cst) != 0) {
        std::lock_guard guard(state_.lock);
        state_.ended.notify_all();
      }
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    State& state_;
    State::Slot& slot_;
  };

  void RequestStop() override {}
  void WaitIdle(Deadline until) override { WaitNone(until); }
  void Join(Deadline until) override { WaitNone(until); }
  void ForgetAfterFork() override {
    state_.store(new State());  // the parent's transfers do not exist here
    g_shared.store(nullptr);    // a client of the child's own on next use
  }

 private:
  void WaitNone(Deadline until) {
    State& state = *state_.load();
    state.waiters.fetch_add(1, std::memory_order_seq_cst);
    {
      std::unique_lock guard(state.lock);
      while (state.Running() != 0 && Deadline::clock::now() < until)
        state.ended.wait_until(
            guard, std::min(until, Deadline::clock::now() + std::chrono::milliseconds(5)));
    }
    state.waiters.fetch_sub(1, std::memory_order_seq_cst);
  }
  std::atomic<State*> state_{new State()};
};

HttpClient& InstallDefaultClient() {
  // The default client holds connections until the process ends: the library stays loaded.
  BackgroundWork::Register(Transfers::Instance());
  auto* made = new HttpClient(HttpClientOptions{});  // lives until the process ends
  HttpClient* expected = nullptr;
  if (g_shared.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
  delete made;  // another thread was first
  return *expected;
}

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

void DropHeaders(HttpHeaders& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    for (auto name : names)
      if (EqualsIgnoreCase(header.first, name)) return true;
    return false;
  });
}

}  // namespace

// A line break would smuggle in a header of its own. One pass over the value: find_first_of
// would search the three bytes once for every byte of it.
void CheckHeader(const std::string& name, const std::string& value) {
  bool nameOk = !name.empty();
  for (unsigned char c : name)
    nameOk = nameOk && IsTokenChar(c);
  if (!nameOk) throw HttpError("The header name '" + name + "' is not valid.");
  for (const char c : value)
    if (c == '\r' || c == '\n' || c == '\0')
      throw HttpError("The value of header '" + name + "' contains a line break.");
}

namespace {

// A backend's message may quote what it was asked for: a URL's password stays out of it.
HttpHop PerformMasked(HttpTransport& transport, const HttpRequest& request, const HttpUrl& url,
                      std::chrono::steady_clock::time_point deadline, const EitherToken& cancel) {
  try {
    return transport.Perform(request, url, deadline, cancel);
  } catch (const HttpError& error) {
    throw HttpError(MaskUrlUserInfo(error.what()), MaskUrlUserInfo(error.Cause()));
  }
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
HttpResponse HttpClient::Send(const HttpRequest& request, const std::stop_token& caller) {
  return Send(HttpRequest(request), caller);
}

HttpResponse HttpClient::Send(HttpRequest&& request, const std::stop_token& caller) {
  if (caller.stop_requested()) throw OperationCanceledError();
  Transfers::Scope counted;
  if (BackgroundWork::Exiting()) throw HttpError("The process is exiting; nothing more is sent.");
  // The request itself is sent, not a copy.
  return Exchange(PrepareRequest(std::move(request)), caller);
}

HttpResponse HttpClient::Send(const PreparedRequest& request, const std::stop_token& caller) {
  if (caller.stop_requested()) throw OperationCanceledError();
  Transfers::Scope counted;
  if (BackgroundWork::Exiting()) throw HttpError("The process is exiting; nothing more is sent.");
  return Exchange(request, caller);
}

PreparedRequest PrepareRequest(HttpRequest request) {
  if (request.Method != "GET" && request.Method != "POST")
    throw HttpError("The HTTP method '" + request.Method + "' is not supported.");
  for (const auto& [name, value] : request.Headers)
    CheckHeader(name, value);
  // The URL is read once, here: the backend connects to the parts the origin check compares.
  std::optional<HttpUrl> url = ParseHttpUrl(request.Url);
  if (!url)
    throw HttpError("The URL '" + MaskUrlUserInfo(request.Url) +
                    "' is not an absolute http or https URL that can be requested.");
  if (!request.HasHeader("User-Agent")) request.Headers.emplace_back("User-Agent", UserAgent());
  return {std::move(request), std::move(*url)};
}

HttpResponse HttpClient::Exchange(const PreparedRequest& first, const std::stop_token& caller) {
  // Either the caller or the process's exit cancels the transfer; the transport looks at both.
  const EitherToken cancel(caller, BackgroundWork::ExitToken());
  const auto deadline =
      std::chrono::steady_clock::now() + first.Request.Timeout.value_or(options_.Timeout);
  // The first hop sends the prepared request as it is; a redirect works on a copy.
  const HttpRequest* hop = &first.Request;
  const HttpUrl* url = &first.Url;
  std::optional<PreparedRequest> redirected;
  const bool https = first.Url.Secure;
  std::optional<std::string> origin;  // of the first URL; needed only when a redirect comes
  const bool carriesBody = first.Request.Body || first.Request.Method != "GET";
  for (int redirects = 0;; ++redirects) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw HttpError("The request timed out.",
                      "timed out: no complete answer within the time-out");
    HttpHop answer = PerformMasked(*transport_, *hop, *url, deadline, cancel);
    if (answer.Body.size() > options_.MaxBodyBytes) throw BodyTooLarge(options_.MaxBodyBytes);
    // Only a proxy answers 407: the service never saw the request.
    if (answer.Status == 407)
      throw HttpError("The proxy refused the request: 407 Proxy Authentication Required.",
                      "proxy refused the request with status 407");
    if (!IsRedirect(answer.Status) || answer.Location.empty())
      return HttpResponse{answer.Status, std::move(answer.Headers), std::move(answer.Body)};
    // A target that names a user-info part, or that URL readers could read two ways, may lead
    // elsewhere than the check below sees: it is not followed.
    if (HasOwnUserInfoOrIsAmbiguous(answer.Location))
      throw HttpError("A redirect to a target with user-info or two readings was refused.");
    std::string location = ResolveUrl(hop->Url, answer.Location);
    if (location.empty())  // not a URL at all: the redirect is the answer
      return HttpResponse{answer.Status, std::move(answer.Headers), std::move(answer.Body)};
    std::optional<HttpUrl> next = ParseHttpUrl(location);
    if (!next) throw HttpError("A redirect to a target that cannot be requested was refused.");
    if (redirects == kMaxRedirects) throw HttpError("Too many redirects.");
    if (https && !next->Secure) throw HttpError("A redirect from HTTPS to plain HTTP was refused.");
    if (!redirected) redirected = first;
    HttpRequest& copy = redirected->Request;
    // As browsers and curl do: 303, and 301/302 after a POST, continue as a GET without body.
    if (answer.Status == 303 || (copy.Method == "POST" && answer.Status <= 302)) {
      copy.Method = "GET";
      copy.Body.reset();
      DropHeaders(copy.Headers, {"Content-Type"});
    }
    if (!origin) origin = url->Origin();  // still the first URL: it changes below
    if (next->Origin() != *origin) {
      // The body of a request may name a key too (a debit carries the account key): a request
      // that had one never goes to another origin, whatever the redirect would make of it.
      if (carriesBody)
        throw HttpError("A redirect to another origin was not followed: the request has a body.");
      DropHeaders(copy.Headers, {"X-API-KEY", "X-License-Key"});
    }
    copy.Url = std::move(location);
    redirected->Url = std::move(*next);
    hop = &copy;
    url = &redirected->Url;
  }
}

bool AppendWithinLimit(std::string& body, std::string_view data, std::size_t limit) {
  if (data.size() > limit || body.size() > limit - data.size()) return false;
  body.append(data);
  return true;
}

HttpError BodyTooLarge(std::size_t limit) {
  return HttpError("The answer's body is larger than the " + std::to_string(limit) +
                   " bytes that are read of it.");
}

ScopedSharedHttpClient::ScopedSharedHttpClient(HttpClient& client)
    : previous_(g_shared.exchange(&client, std::memory_order_acq_rel)) {}

ScopedSharedHttpClient::~ScopedSharedHttpClient() {
  g_shared.store(previous_, std::memory_order_release);
}

}  // namespace quenvira::detail
