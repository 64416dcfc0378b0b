#include "transport/http_client.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "core/errors.h"
#include "core/utf8.h"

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

int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* token = static_cast<const std::stop_token*>(user);
  return token->stop_requested() ? 1 : 0;
}

}  // namespace

bool HttpRequest::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : Headers)
    if (EqualsIgnoreCase(key, name)) return true;
  return false;
}

struct HttpClient::Impl {
  HttpClientOptions options;
  ShareLocks shareLocks;
  CURLSH* share = nullptr;
  std::mutex poolLock;
  std::vector<CURL*> idle;
  // The cookie jar: curl's own lines, and a version that tells a handle whether it is behind.
  std::mutex jarLock;
  std::vector<std::string> jar;
  unsigned long jarVersion = 0;

  CURL* Take(unsigned long*& seenVersion) {
    CURL* handle = nullptr;
    {
      std::lock_guard guard(poolLock);
      if (!idle.empty()) {
        handle = idle.back();
        idle.pop_back();
      }
    }
    if (!handle) {
      handle = curl_easy_init();
      if (!handle) throw HttpError("Could not create an HTTP handle.");
      curl_easy_setopt(handle, CURLOPT_SHARE, share);
      curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory
      curl_easy_setopt(handle, CURLOPT_PRIVATE, new unsigned long(0));
    }
    char* priv = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, &priv);
    seenVersion = reinterpret_cast<unsigned long*>(priv);
    return handle;
  }

  void Give(CURL* handle) {
    std::lock_guard guard(poolLock);
    idle.push_back(handle);
  }

  // Before a transfer: hand the handle the jar's cookies when it has not seen them yet.
  void SyncIn(CURL* handle, unsigned long& seen) {
    std::lock_guard guard(jarLock);
    if (seen == jarVersion) return;
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    for (const auto& line : jar)
      curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    seen = jarVersion;
  }

  // After a transfer: take the handle's cookies into the jar when they changed.
  void SyncOut(CURL* handle, unsigned long& seen) {
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    std::vector<std::string> lines;
    for (auto* item = list; item; item = item->next)
      lines.emplace_back(item->data);
    curl_slist_free_all(list);
    std::lock_guard guard(jarLock);
    if (lines == jar) {
      seen = jarVersion;
      return;
    }
    jar = std::move(lines);
    seen = ++jarVersion;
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
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, LockShare);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, &impl_->shareLocks);
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient() {
  for (CURL* handle : impl_->idle) {
    char* priv = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, &priv);
    delete reinterpret_cast<unsigned long*>(priv);
    curl_easy_cleanup(handle);
  }
  curl_share_cleanup(impl_->share);
}

HttpResponse HttpClient::Send(const HttpRequest& request, const std::stop_token& cancel) {
  if (cancel.stop_requested()) throw OperationCanceledError();
  unsigned long* seen = nullptr;
  CURL* handle = impl_->Take(seen);
  struct Return {
    Impl* impl;
    CURL* handle;
    ~Return() { impl->Give(handle); }
  } giveBack{impl_.get(), handle};

  // Every per-request option is set afresh; the connection cache stays with the handle.
  HttpResponse response;
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.Headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  if (request.Body) headers = curl_slist_append(headers, "Expect:");
  struct FreeHeaders {
    curl_slist* list;
    ~FreeHeaders() { curl_slist_free_all(list); }
  } freeHeaders{headers};

  curl_easy_setopt(handle, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(impl_->options.Timeout.count()));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.Body);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CheckCancel);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &cancel);
  if (!impl_->options.ExtraCaFile.empty())
    curl_easy_setopt(handle, CURLOPT_CAINFO, impl_->options.ExtraCaFile.c_str());
  if (request.Method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST,
                     request.Method == "POST" ? nullptr : request.Method.c_str());
  }
  const std::string& body = request.Body ? *request.Body : std::string();
  if (request.Method != "GET") {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }

  impl_->SyncIn(handle, *seen);
  const CURLcode code = curl_easy_perform(handle);
  impl_->SyncOut(handle, *seen);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);

  if (code == CURLE_ABORTED_BY_CALLBACK && cancel.stop_requested()) throw OperationCanceledError();
  if (code != CURLE_OK) {
    std::string message = error[0] ? error.data() : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) throw HttpError("The request timed out: " + message);
    throw HttpError(message);
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  response.Status = static_cast<int>(status);
  return response;
}

}  // namespace quenvira::detail
