#include "transport/http_client.h"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <chrono>
#include <mutex>

#include "core/errors.h"
#include "core/utf8.h"
#include "transport/cookie_jar.h"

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

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Keeps the headers of the last response only: a redirect or an interim answer starts anew.
size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<HttpHeaders*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    headers->clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    headers->emplace_back(std::string(Trim(line.substr(0, colon))),
                          std::string(Trim(line.substr(colon + 1))));
  }
  return size * count;
}

int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// One header line for curl. curl reads "Name:" as "drop this header", so an empty value is
// written "Name;". A line break would smuggle in a header of its own.
std::string HeaderLine(const std::string& name, const std::string& value) {
  bool nameOk = !name.empty();
  for (unsigned char c : name)
    nameOk = nameOk && IsTokenChar(c);
  if (!nameOk) throw HttpError("The header name '" + name + "' is not valid.");
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw HttpError("The value of header '" + name + "' contains a line break.");
  return value.empty() ? name + ";" : name + ": " + value;
}

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  void Add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) throw HttpError("Out of memory for the request headers.");
    list = grown;
  }
};

// An easy handle with the multi handle it always runs in: the multi handle holds the connection
// cache, so the connection outlives each transfer, and it can be woken to cancel at once.
struct PooledHandle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::vector<std::string> cookies;  // what the handle's own cookie engine holds
  std::uint64_t cookieVersion = 0;   // the jar version those cookies match; 0 = behind
  ~PooledHandle() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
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

// Runs the transfer until done, cancelled or failed. Returns the transfer's code.
CURLcode Run(PooledHandle& handle, const std::stop_token& cancel) {
  if (curl_multi_add_handle(handle.multi, handle.easy) != CURLM_OK)
    throw HttpError("Could not start the HTTP transfer.");
  struct Detach {
    PooledHandle& handle;
    ~Detach() { curl_multi_remove_handle(handle.multi, handle.easy); }
  } detach{handle};
  std::stop_callback wake(cancel, [multi = handle.multi] { curl_multi_wakeup(multi); });
  for (;;) {
    if (cancel.stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
    int running = 0;
    CURLMcode code = curl_multi_perform(handle.multi, &running);
    if (code != CURLM_OK) throw HttpError(curl_multi_strerror(code));
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(handle.multi, &queued))
      if (message->msg == CURLMSG_DONE) return message->data.result;
    code = curl_multi_poll(handle.multi, nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) throw HttpError(curl_multi_strerror(code));
  }
}

}  // namespace

bool HttpRequest::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : Headers)
    if (EqualsIgnoreCase(key, name)) return true;
  return false;
}

void HttpRequest::SetContent(HttpBody body) {
  std::erase_if(Headers, [](const auto& h) { return EqualsIgnoreCase(h.first, "Content-Type"); });
  Headers.emplace_back("Content-Type", std::move(body.ContentType));
  Body = std::move(body.Text);
}

struct HttpClient::Impl {
  HttpClientOptions options;
  ShareLocks shareLocks;
  CURLSH* share = nullptr;
  std::mutex poolLock;
  std::vector<std::unique_ptr<PooledHandle>> idle;
  CookieJar jar;

  // One transfer of one hop; a redirect's target comes back in `location`.
  HttpResponse Perform(PooledHandle& handle, const HttpRequest& request,
                       std::chrono::steady_clock::time_point deadline,
                       const std::stop_token& cancel, std::string& location);

  std::unique_ptr<PooledHandle> Take() {
    {
      std::lock_guard guard(poolLock);
      if (!idle.empty()) {
        auto handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    auto handle = std::make_unique<PooledHandle>();
    handle->easy = curl_easy_init();
    handle->multi = curl_multi_init();
    if (!handle->easy || !handle->multi) throw HttpError("Could not create an HTTP handle.");
    // The cookie engine, in memory only, is switched on once for the handle's life.
    curl_easy_setopt(handle->easy, CURLOPT_COOKIEFILE, "");
    return handle;
  }

  void Give(std::unique_ptr<PooledHandle> handle) {
    std::lock_guard guard(poolLock);
    idle.push_back(std::move(handle));
  }

  // Before a transfer: hand the handle the jar's cookies when it is behind.
  void SyncIn(PooledHandle& handle) {
    if (handle.cookieVersion == jar.Version()) return;
    auto snapshot = jar.Read();
    curl_easy_setopt(handle.easy, CURLOPT_COOKIELIST, "ALL");
    for (const auto& line : snapshot.Lines)
      curl_easy_setopt(handle.easy, CURLOPT_COOKIELIST, line.c_str());
    handle.cookies = std::move(snapshot.Lines);
    handle.cookieVersion = snapshot.Version;
  }

  // After a transfer: take what the answer changed into the jar.
  void SyncOut(PooledHandle& handle) {
    auto now = CookiesOf(handle.easy);
    if (now == handle.cookies) return;
    handle.cookieVersion = jar.Merge(handle.cookies, now);
    handle.cookies = std::move(now);
  }
};

HttpClient& HttpClient::Shared() {
  static HttpClient* client = new HttpClient(HttpClientOptions{});  // lives until the process ends
  return *client;
}

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  EnsureCurlGlobal();
  impl_->options = std::move(options);
  impl_->share = curl_share_init();
  if (!impl_->share) throw HttpError("Could not create the HTTP share handle.");
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, LockShare);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, &impl_->shareLocks);
  // Connections and cookies stay per handle: curl does not support sharing them across threads.
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient() {
  impl_->idle.clear();  // handles leave the share before it goes
  curl_share_cleanup(impl_->share);
}

namespace {

constexpr int kMaxRedirects = 10;

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// scheme://host:port of an absolute URL, lower case; empty when it does not parse.
std::string OriginOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return {};
  std::string origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = std::string(scheme) + "://" + host + ":" + port;
      for (char& c : origin)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return origin;
}

bool IsHttps(const std::string& url) {
  return url.size() >= 8 && EqualsIgnoreCase(std::string_view(url).substr(0, 8), "https://");
}

}  // namespace

// Redirects are followed here rather than by curl, so that the keys this library adds as headers
// never travel to another origin, and an HTTPS request never continues over plain HTTP.
HttpResponse HttpClient::Send(const HttpRequest& request, const std::stop_token& cancel) {
  if (cancel.stop_requested()) throw OperationCanceledError();
  if (request.Method != "GET" && request.Method != "POST")
    throw HttpError("The HTTP method '" + request.Method + "' is not supported.");

  auto handle = impl_->Take();
  struct GiveBack {
    Impl& impl;
    std::unique_ptr<PooledHandle>& handle;
    ~GiveBack() { impl.Give(std::move(handle)); }
  } giveBack{*impl_, handle};

  const auto deadline = std::chrono::steady_clock::now() + impl_->options.Timeout;
  const std::string origin = OriginOf(request.Url);
  HttpRequest hop = request;
  for (int redirects = 0;; ++redirects) {
    std::string location;
    HttpResponse response = impl_->Perform(*handle, hop, deadline, cancel, location);
    if (!IsRedirect(response.Status) || location.empty()) return response;
    if (redirects == kMaxRedirects) throw HttpError("Too many redirects.");
    if (IsHttps(request.Url) && !IsHttps(location))
      throw HttpError("A redirect from HTTPS to plain HTTP was refused.");
    if (OriginOf(location) != origin) {
      std::erase_if(hop.Headers, [](const auto& header) {
        return EqualsIgnoreCase(header.first, "X-API-KEY") ||
               EqualsIgnoreCase(header.first, "X-License-Key");
      });
    }
    // As browsers and curl do: 303, and 301/302 after a POST, continue as a GET without body.
    if (response.Status == 303 || (hop.Method == "POST" && response.Status <= 302)) {
      hop.Method = "GET";
      hop.Body.reset();
      std::erase_if(hop.Headers, [](const auto& header) {
        return EqualsIgnoreCase(header.first, "Content-Type");
      });
    }
    hop.Url = std::move(location);
  }
}

HttpResponse HttpClient::Impl::Perform(PooledHandle& handle, const HttpRequest& request,
                                       std::chrono::steady_clock::time_point deadline,
                                       const std::stop_token& cancel, std::string& location) {
  const bool isGet = request.Method == "GET";
  HeaderList headers;
  bool hasContentType = false;
  for (const auto& [name, value] : request.Headers) {
    headers.Add(HeaderLine(name, value));
    hasContentType = hasContentType || EqualsIgnoreCase(name, "Content-Type");
  }
  headers.Add("Expect:");
  if (!isGet && !hasContentType) headers.Add("Content-Type:");  // not curl's form default

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) throw HttpError("The request timed out.");

  // Every option a request depends on is set again below. No curl_easy_reset: in this curl it
  // drops the handle's pending cookie-file list unfreed, and with it the cookie engine.
  CURL* easy = handle.easy;
  HttpResponse response;
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.Body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response.Headers);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, CheckCancel);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &cancel);
  if (!options.CaFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.CaFile.c_str());
  if (isGet) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    const curl_off_t size = request.Body ? static_cast<curl_off_t>(request.Body->size()) : 0;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.Body ? request.Body->data() : "");
  }

  SyncIn(handle);
  const CURLcode code = Run(handle, cancel);
  SyncOut(handle);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);  // the list dies with this call
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  if (code != CURLE_OK && cancel.stop_requested()) throw OperationCanceledError();
  if (code != CURLE_OK) {
    const std::string message = error[0] ? error.data() : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) throw HttpError("The request timed out: " + message);
    throw HttpError(message);
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  response.Status = static_cast<int>(status);
  char* redirect = nullptr;
  if (IsRedirect(status) && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
      redirect)
    location = redirect;
  return response;
}

}  // namespace quenvira::detail
