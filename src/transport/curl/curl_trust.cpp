/*
 * Builds the PEM text of curl's default CA file followed by the caller's extra certificates and
 * hands it out as shared, read-only text. The default file is read at most once per object, on the
 * first call that needs it. One lock covers that read and the one-entry cache.
 */
#include "transport/curl/curl_trust.h"

#include <curl/curl.h>

#include <fstream>
#include <sstream>

namespace quenvira::detail {
namespace {

// The CA bundle this curl was built to trust, as text; empty when it names none.
std::string ReadSystemBundle() {
  CURL* probe = curl_easy_init();
  if (!probe) return {};
  char* path = nullptr;
  std::string text;
  if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream read;
    read << file.rdbuf();
    text = read.str();
  }
  curl_easy_cleanup(probe);
  return text;
}

}  // namespace

std::shared_ptr<const std::string> CurlTrust::BundleWith(const std::string& extraPem) {
  std::lock_guard guard(lock_);
  if (lastBundle_ && extraPem == lastExtra_) return lastBundle_;
  if (!systemRead_) {
    systemPem_ = ReadSystemBundle();
    systemRead_ = true;
  }
  auto bundle = std::make_shared<std::string>(systemPem_);
  // Without this break, a file that ends mid-line would run its END line into the next BEGIN line.
  if (!bundle->empty() && bundle->back() != '\n') bundle->push_back('\n');
  bundle->append(extraPem);
  lastExtra_ = extraPem;
  lastBundle_ = std::move(bundle);
  return lastBundle_;
}

}  // namespace quenvira::detail
