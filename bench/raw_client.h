// The raw side of the benchmarks: libcurl with one reused easy handle, sending what the library
// sent (the same request line, headers and body).
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A reused easy handle with the library's headers, set once. BENCH_RAW_LIKE names curl features
// the library uses that this side adds, to price each one: cookies (the cookie engine), share (DNS
// and TLS sessions shared, with locks), headers (a header callback keeping each line), progress (a
// progress callback), multi (a multi handle of its own, driven by a poll loop, the handle added and
// removed per request).
class RawClient {
 public:
  RawClient(const std::string& url, const std::vector<std::string>& headerLines);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void Get() { Perform(); }
  void Post(const std::string& body);

 private:
  void Perform();
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::mutex shareLock_;
  std::vector<std::pair<std::string, std::string>> headerPairs_;
  curl_slist* headers_ = nullptr;
  std::string body_;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace bench
