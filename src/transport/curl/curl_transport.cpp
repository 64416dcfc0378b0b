#include <curl/curl.h>
#include <curl/header.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "core/cancellation.h"
#include "core/errors.h"
#include "core/thread_slot.h"
#include "core/utf8.h"
#include "transport/curl/cookie_jar.h"
#include "transport/curl/curl_failure.h"
#include "transport/curl/curl_trust.h"
#include "transport/http_transport.h"
#include "transport/request_route.h"

namespace quenvira::detail {
namespace {

void EnsureCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The share handle's locks, one per kind of shared data.
struct ShareLocks {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ShareLocks*>(user)->locks[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<ShareLocks*>(user)->locks[data].unlock();
}

struct BodyTarget {
  std::string* body;
  std::size_t limit;
  bool tooLarge = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<BodyTarget*>(user);
  if (AppendWithinLimit(*target->body, std::string_view(data, size * count), target->limit))
    return size * count;
  target->tooLarge = true;
  return 0;  // curl stops the transfer
}

// HTTP's own blanks around a header name or value (space, tab, the line's end), not the wider
// white space of core/utf8's Trim.
std::string_view TrimHeaderField(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct HeaderTarget {
  HttpHeaders* headers;    // null: only what the transport itself needs is kept
  bool setCookie = false;  // by any answer of the transfer, interim ones too
  std::string location;    // of the last response
};

// Keeps the headers of the last response only: an interim answer starts anew.
size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<HeaderTarget*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    if (target->headers) target->headers->clear();
    target->location.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    const std::string_view name = TrimHeaderField(line.substr(0, colon));
    const std::string_view value = TrimHeaderField(line.substr(colon + 1));
    target->setCookie = target->setCookie || EqualsIgnoreCase(name, "Set-Cookie");
    if (EqualsIgnoreCase(name, "Location")) target->location = value;
    if (target->headers) target->headers->emplace_back(std::string(name), std::string(value));
  }
  return size * count;
}

// Whether this curl can be asked for an answer's headers after the transfer (curl_easy_header):
// then a request whose caller reads no header needs no header callback.
bool CurlKeepsHeaders(CURL* easy) {
  curl_header* header = nullptr;
  return curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &header) != CURLHE_NOT_BUILT_IN;
}

// One header line for curl. curl reads "Name:" as "drop this header", so an empty value is
// written "Name;".
std::string HeaderLine(const std::string& name, const std::string& value) {
  return value.empty() ? name + ";" : name + ": " + value;
}

// An easy handle with the multi handle it always runs in: the multi handle holds the connection
// cache, so the connection outlives each transfer, and it can be woken to cancel at once. What
// does not change between requests is set once: the options of the handle's life, and the header
// list and URL for as long as requests repeat them.
struct PooledHandle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::vector<std::string> cookies;  // what the handle's own cookie engine holds
  std::uint64_t cookieVersion = 0;   // the jar version those cookies match; 0 = behind
  std::thread::id owner;             // the thread that used the handle last
  std::chrono::steady_clock::time_point idleSince;  // given back to the pool then
  std::array<char, CURL_ERROR_SIZE> error{};
  std::optional<HttpUrl> url;  // the URL curl holds
  HttpHeaders sentHeaders;     // the headers `headerList` was built from
  bool sentGet = false;
  curl_slist* headerList = nullptr;
  // What the callbacks write to, set for each transfer; curl holds their addresses from the
  // handle's start, so that a transfer sets no option for them.
  BodyTarget body{};
  HeaderTarget headers{};
  // The method and route curl holds (none yet): set again only when a request changes them.
  std::optional<bool> methodGet;
  std::optional<RoutePtr> route;
  // Whether curl calls CollectHeader (none yet), and whether it could do without.
  std::optional<bool> headerCallback;
  bool headersAfterwards = false;
  ~PooledHandle() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headerList);
  }

  void SetHeaders(const HttpRequest& request, bool isGet) {
    if (headerList && isGet == sentGet && request.Headers == sentHeaders) return;
    curl_slist* list = nullptr;
    const auto add = [&](const std::string& line) {
      curl_slist* grown = curl_slist_append(list, line.c_str());
      if (!grown) {
        curl_slist_free_all(list);
        throw HttpError("Out of memory for the request headers.");
      }
      list = grown;
    };
    bool hasContentType = false;
    for (const auto& [name, value] : request.Headers) {
      add(HeaderLine(name, value));
      hasContentType = hasContentType || EqualsIgnoreCase(name, "Content-Type");
    }
    add("Expect:");
    if (!isGet && !hasContentType) add("Content-Type:");  // not curl's form default
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_slist_free_all(headerList);
    headerList = list;
    sentHeaders = request.Headers;
    sentGet = isGet;
  }

  // curl takes a URL as text: the parts of the check, written in the one form that every URL
  // reader takes alike (no second '@', no '\\', the port named). Compared by its parts, so that
  // a request to the same URL builds no text.
  void SetUrl(const HttpUrl& target) {
    if (url == target) return;
    url.reset();  // until curl has taken it
    if (curl_easy_setopt(easy, CURLOPT_URL, target.Text().c_str()) != CURLE_OK)
      throw HttpError("Out of memory for the request URL.");
    url = target;
  }

  // A caller that reads no header gets what the transport needs from curl's own store after the
  // transfer: curl then makes no call per header line.
  void SetHeaderCallback(bool keepHeaders) {
    const bool wanted = keepHeaders || !headersAfterwards;
    if (headerCallback == wanted) return;
    headerCallback.reset();
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, wanted ? CollectHeader : nullptr);
    // Header data without a header function would send the headers to the body's callback.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, wanted ? &headers : nullptr);
    headerCallback = wanted;
  }

  // After a transfer without the header callback: what CollectHeader would have kept.
  void ReadHeadersAfterwards(bool redirect) {
    curl_header* header = nullptr;
    constexpr unsigned kAnyAnswer = CURLH_HEADER | CURLH_1XX | CURLH_TRAILER | CURLH_CONNECT;
    headers.setCookie =
        curl_easy_header(easy, "Set-Cookie", 0, kAnyAnswer, -1, &header) == CURLHE_OK;
    if (!redirect || curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
      return;
    // The last of several, as CollectHeader keeps it.
    if (header->amount > 1 && curl_easy_header(easy, "Location", header->amount - 1, CURLH_HEADER,
                                               -1, &header) != CURLHE_OK)
      return;
    headers.location = TrimHeaderField(header->value);
  }
};

std::vector<std::string> CookiesOf(CURL* easy) {
  std::vector<std::string> lines;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return lines;
  for (auto* item = list; item; item = item->next)
    lines.emplace_back(item->data);
  curl_slist_free_all(list);
  return lines;
}

// Runs the transfer until done, cancelled, past its deadline or failed. Returns the transfer's
// code. The deadline and the cancel are looked at here, between polls, rather than by curl: its own
// time-out timer and a progress callback cost more per transfer than the whole loop.
CURLcode Run(PooledHandle& handle, const EitherToken& cancel,
             std::chrono::steady_clock::time_point deadline) {
  if (curl_multi_add_handle(handle.multi, handle.easy) != CURLM_OK)
    throw HttpError("Could not start the HTTP transfer.");
  struct Detach {
    PooledHandle& handle;
    ~Detach() { curl_multi_remove_handle(handle.multi, handle.easy); }
  } detach{handle};
  for (;;) {
    if (cancel.stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
    int running = 0;
    CURLMcode code = curl_multi_perform(handle.multi, &running);
    if (code != CURLM_OK) throw HttpError(curl_multi_strerror(code));
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(handle.multi, &queued))
      if (message->msg == CURLMSG_DONE) return message->data.result;
    // The cancel is looked at between polls (see EitherToken): no callback wakes the poll.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      std::snprintf(handle.error.data(), handle.error.size(),
                    "Operation timed out: no complete answer within the time-out");
      return CURLE_OPERATION_TIMEDOUT;
    }
    const auto wait = std::min<std::chrono::steady_clock::duration>(left, kCancelPollSlice);
    // Rounded up: a wait of 0 ms would spin until the deadline.
    const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait);
    code = curl_multi_poll(handle.multi, nullptr, 0, static_cast<int>(waitMs.count()), nullptr);
    if (code != CURLM_OK) throw HttpError(curl_multi_strerror(code));
  }
}

// A pool of curl handles. A hop takes an idle handle, performs on the calling thread and gives the
// handle back; each handle keeps its connection alive, so sequential calls reuse one connection
// and N concurrent calls use at most N. The idle handles are kept in shards by thread, so that a
// thread takes back its own handle under a lock no other thread takes meanwhile; only a thread
// whose shard is empty looks into the others before it makes a handle. TLS sessions are shared; the
// service's cookies live in one jar for the transport.
class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(const HttpClientOptions& options)
      : caFile_(options.CaFile), maxBodyBytes_(options.MaxBodyBytes) {
    EnsureCurlGlobal();
    share_ = curl_share_init();
    if (!share_) throw HttpError("Could not create the HTTP share handle.");
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, &shareLocks_);
    // Connections and cookies stay per handle: curl does not support sharing them across threads.
    // So does the DNS cache (each handle's multi handle keeps one): a shared one is locked on every
    // transfer, and only a handle's new connection looks a name up.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~CurlTransport() override {
    for (auto& shard : shards_)
      shard.idle.clear();  // handles leave the share before it goes
    curl_share_cleanup(share_);
  }

  HttpHop Perform(const HttpRequest& request, const HttpUrl& url,
                  std::chrono::steady_clock::time_point deadline,
                  const EitherToken& cancel) override {
    auto handle = Take();
    struct GiveBack {
      CurlTransport& transport;
      std::unique_ptr<PooledHandle>& handle;
      ~GiveBack() { transport.Give(std::move(handle)); }
    } giveBack{*this, handle};
    return PerformOn(*handle, request, url, deadline, cancel);
  }

 private:
  HttpHop PerformOn(PooledHandle& handle, const HttpRequest& request, const HttpUrl& url,
                    std::chrono::steady_clock::time_point deadline, const EitherToken& cancel);

  // Threads whose numbers are this far apart share a shard.
  static constexpr std::size_t kShards = 64;
  // How long a handle stays with the thread that used it last before another thread may take it.
  static constexpr std::chrono::milliseconds kIdleBeforeMoving{50};
  struct alignas(64) Shard {
    std::mutex lock;
    std::vector<std::unique_ptr<PooledHandle>> idle;

    // The handle `self` used last, so that its buffers and connection stay with the thread; else
    // the one given back last, when it has been idle since `before` (none: whatever its age).
    std::unique_ptr<PooledHandle> Pick(
        std::thread::id self, std::optional<std::chrono::steady_clock::time_point> before) {
      if (idle.empty()) return nullptr;
      std::size_t pick = idle.size();
      for (std::size_t i = idle.size(); i-- > 0;)
        if (idle[i]->owner == self) {
          pick = i;
          break;
        }
      if (pick == idle.size()) {
        if (before && idle.front()->idleSince > *before) return nullptr;  // the oldest is first
        pick = before ? 0 : idle.size() - 1;
      }
      auto handle = std::move(idle[pick]);
      idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(pick));
      return handle;
    }
  };

  Shard& OwnShard() { return shards_[ThreadSlot() % kShards]; }

  std::unique_ptr<PooledHandle> Take() {
    const auto self = std::this_thread::get_id();
    Shard& own = OwnShard();
    std::unique_ptr<PooledHandle> handle;
    {
      std::lock_guard guard(own.lock);
      handle = own.Pick(self, std::nullopt);
    }
    // An idle handle of another thread before a new one, so that the handles, and with them the
    // connections, stay few; but only one that thread has not used for a while. The thread that
    // used a handle last is likely to call again, and a handle that moves between living threads
    // hands blocks of one thread's malloc arena to the other: both then take that arena's lock
    // on every call (measured: 0.2 futex calls per call at 16 threads, 0.004 without moves).
    const auto before = std::chrono::steady_clock::now() - kIdleBeforeMoving;
    for (std::size_t i = 0; !handle && i < kShards; ++i) {
      Shard& other = shards_[i];
      if (&other == &own) continue;
      std::lock_guard guard(other.lock);
      handle = other.Pick(self, before);
    }
    if (handle) {
      handle->owner = self;
      return handle;
    }
    handle = std::make_unique<PooledHandle>();
    handle->easy = curl_easy_init();
    handle->multi = curl_multi_init();
    if (!handle->easy || !handle->multi) throw HttpError("Could not create an HTTP handle.");
    handle->owner = self;
    CURL* easy = handle->easy;
    // The cookie engine, in memory only, is switched on once for the handle's life, as are the
    // options no request changes.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle->error.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &handle->body);
    // An announced length above the limit ends the transfer before any of the body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
    handle->headersAfterwards = CurlKeepsHeaders(easy);
    if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
    return handle;
  }

  void Give(std::unique_ptr<PooledHandle> handle) {
    handle->idleSince = std::chrono::steady_clock::now();
    Shard& own = OwnShard();
    std::lock_guard guard(own.lock);
    own.idle.push_back(std::move(handle));
  }

  // Before a transfer: hand the handle the jar's cookies when it is behind.
  void SyncIn(PooledHandle& handle) {
    if (handle.cookieVersion == jar_.Version()) return;
    auto snapshot = jar_.Read();
    curl_easy_setopt(handle.easy, CURLOPT_COOKIELIST, "ALL");
    for (const auto& line : snapshot.Lines)
      curl_easy_setopt(handle.easy, CURLOPT_COOKIELIST, line.c_str());
    handle.cookies = std::move(snapshot.Lines);
    handle.cookieVersion = snapshot.Version;
  }

  // After a transfer whose answer set a cookie: take what it changed into the jar. Reading the
  // handle's cookies costs with every cookie it holds, so an answer without one skips it.
  void SyncOut(PooledHandle& handle, const std::string& url) {
    auto now = CookiesOf(handle.easy);
    if (now == handle.cookies) return;
    handle.cookieVersion = jar_.Merge(handle.cookies, now, url);
    handle.cookies = std::move(now);
  }

  // The client's proxy and extra CA for this transfer; without a route, the system's.
  void ApplyRoute(CURL* easy, const RequestRoute* route) {
    if (route && route->Proxy) {
      curl_easy_setopt(easy, CURLOPT_PROXY, route->Proxy->c_str());  // "" goes direct
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");  // no_proxy does not undo an explicit choice
    } else {
      curl_easy_setopt(easy, CURLOPT_PROXY, nullptr);  // the environment's
      curl_easy_setopt(easy, CURLOPT_NOPROXY, nullptr);
    }
    if (route && !route->ExtraCaPem.empty()) {
      const auto bundle = trust_.BundleWith(route->ExtraCaPem);
      curl_blob blob{const_cast<char*>(bundle->data()), bundle->size(), CURL_BLOB_COPY};
      if (curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK)
        throw HttpError("Out of memory for the trusted certificates.");
    } else {
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, nullptr);
    }
  }

  std::string caFile_;
  CurlTrust trust_;
  std::size_t maxBodyBytes_;
  ShareLocks shareLocks_;
  CURLSH* share_ = nullptr;
  std::array<Shard, kShards> shards_;
  CookieJar jar_;
};

HttpHop CurlTransport::PerformOn(PooledHandle& handle, const HttpRequest& request,
                                 const HttpUrl& url, std::chrono::steady_clock::time_point deadline,
                                 const EitherToken& cancel) {
  const bool isGet = request.Method == "GET";
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0)
    throw HttpError("The request timed out.", "timed out: no complete answer within the time-out");

  // What a request depends on is set here; the rest was set when the handle was made. No
  // curl_easy_reset: in this curl it drops the handle's pending cookie-file list unfreed, and
  // with it the cookie engine.
  CURL* easy = handle.easy;
  HttpHop hop;
  auto& error = handle.error;
  error[0] = '\0';
  handle.SetHeaders(request, isGet);
  handle.SetUrl(url);
  if (!isGet) {
    const curl_off_t size = request.Body ? static_cast<curl_off_t>(request.Body->size()) : 0;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.Body ? request.Body->data() : "");
  } else if (handle.methodGet != true) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  handle.methodGet = isGet;
  if (!handle.route || handle.route->get() != request.Route.get()) {
    handle.route.reset();  // until curl holds all of it
    ApplyRoute(easy, request.Route.get());
    handle.route = request.Route;
  }

  handle.SetHeaderCallback(request.KeepHeaders);

  handle.body = {&hop.Body, maxBodyBytes_};
  handle.headers = HeaderTarget{request.KeepHeaders ? &hop.Headers : nullptr, false, {}};
  struct Unset {
    PooledHandle& handle;
    ~Unset() {
      handle.body = {};
      handle.headers = {};
    }
  } unset{handle};
  SyncIn(handle);
  const CURLcode code = Run(handle, cancel, deadline);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (!*handle.headerCallback) handle.ReadHeadersAfterwards(IsRedirect(static_cast<int>(status)));
  if (handle.headers.setCookie) SyncOut(handle, request.Url);

  if (code != CURLE_OK && cancel.stop_requested()) throw OperationCanceledError();
  if (handle.body.tooLarge || code == CURLE_FILESIZE_EXCEEDED) throw BodyTooLarge(maxBodyBytes_);
  if (code != CURLE_OK) {
    const std::string message = error[0] ? error.data() : curl_easy_strerror(code);
    const std::string cause = CurlFailureCause(easy, code, message);
    if (code == CURLE_OPERATION_TIMEDOUT)
      throw HttpError("The request timed out: " + message, cause);
    throw HttpError(message, cause);
  }
  hop.Status = static_cast<int>(status);
  // The Location as sent: the client reads it against the URL with its own parser.
  if (IsRedirect(hop.Status)) hop.Location = std::move(handle.headers.location);
  return hop;
}

}  // namespace

std::unique_ptr<HttpTransport> MakeSystemHttpTransport(const HttpClientOptions& options) {
  return std::make_unique<CurlTransport>(options);
}

}  // namespace quenvira::detail
