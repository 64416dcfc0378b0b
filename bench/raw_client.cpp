/*
 * Sends HTTP requests over one libcurl easy handle that the constructor sets up once and later
 * requests reuse, so curl can keep its connection open between them. GET and POST calls both end
 * in Perform, which empties the reply buffers, runs the transfer directly or through a multi
 * handle, and throws unless the answer is a 200. The callbacks fill those buffers during a
 * transfer, so an object serves one thread at a time.
 */
#include "raw_client.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace bench {
namespace {

// Must return the full byte count: curl takes a smaller one as a write error and aborts.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The value keeps its leading space and line ending. Lines without a colon, such as the blank last
// one, are skipped but still reported as consumed.
std::size_t CollectHeaderPair(char* data, std::size_t size, std::size_t count, void* user) {
  const std::string_view line(data, size * count);
  if (const auto colon = line.find(':'); colon != std::string_view::npos)
    static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(
        std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  return size * count;
}

int NoCancel(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return 0;
}

// A plain substring search, so any separator works: "cookies,share" turns on both.
bool RawLike(const char* feature) {
  const char* list = std::getenv("BENCH_RAW_LIKE");
  return list && std::strstr(list, feature);
}

}  // namespace

RawClient::RawClient(const std::string& url, const std::vector<std::string>& headerLines) {
  easy_ = curl_easy_init();
  for (const auto& line : headerLines) {
    // curl writes Host and Content-Length itself.
    if (strncasecmp(line.c_str(), "Host:", 5) == 0 ||
        strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
      continue;
    headers_ = curl_slist_append(headers_, line.c_str());
  }
  // The library turns off curl's "Expect: 100-continue" too; a header it did not send is not
  // added here.
  headers_ = curl_slist_append(headers_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  // curl keeps the pointer and does not copy the list, so it has to outlive the handle's use.
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  if (RawLike("cookies")) curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
  if (RawLike("share")) {
    share_ = curl_share_init();
    // The plus sign turns each lambda into a plain function pointer, which a variadic call needs.
    // One mutex guards both kinds of shared data.
    curl_share_setopt(
        share_, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data, curl_lock_access, void* lock) {
          static_cast<std::mutex*>(lock)->lock();
        });
    curl_share_setopt(
        share_, CURLSHOPT_UNLOCKFUNC,
        +[](CURL*, curl_lock_data, void* lock) { static_cast<std::mutex*>(lock)->unlock(); });
    curl_share_setopt(share_, CURLSHOPT_USERDATA, &shareLock_);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_easy_setopt(easy_, CURLOPT_SHARE, share_);
  }
  if (RawLike("headers")) {
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, CollectHeaderPair);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &headerPairs_);
  }
  if (RawLike("progress")) {
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, NoCancel);
  }
  if (RawLike("multi")) multi_ = curl_multi_init();
  if (RawLike("timeout")) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, 30000L);
  if (RawLike("limits")) {
    curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(64 << 20));
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  }
}

RawClient::~RawClient() {
  // The easy handle goes before the share, which cannot be cleaned up while a handle is still
  // attached.
  if (multi_) curl_multi_cleanup(multi_);
  curl_easy_cleanup(easy_);
  if (share_) curl_share_cleanup(share_);
  curl_slist_free_all(headers_);
}

void RawClient::Post(const std::string& body) {
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // Not copied by curl, so the body must live until Perform returns. This also switches the handle
  // to POST and nothing switches it back, so keep an object to one method.
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.data());
  Perform();
}

void RawClient::Perform() {
  body_.clear();
  headerPairs_.clear();
  CURLcode code = CURLE_OK;
  if (multi_) {
    // The handle is added and removed around each request, since a finished one has to be added
    // again to run again. The result arrives as a message, not as a return value.
    curl_multi_add_handle(multi_, easy_);
    for (int running = 1; running;) {
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued))
        if (message->msg == CURLMSG_DONE) code = message->data.result;
      if (running) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi_, easy_);
  } else {
    code = curl_easy_perform(easy_);
  }
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status != 200) throw std::runtime_error("raw request failed");
}

}  // namespace bench
