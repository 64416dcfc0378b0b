// The service's cookies, as both backends keep them: lines of the input are Set-Cookie values
// (a blank line starts the next answer) for the WinHTTP backend's engine, and the same lines as
// curl's cookie-list lines for the curl backend's jar. Whatever arrives, a Cookie header holds
// only cookie-octets, the bounds hold, and nothing goes to another host than the one that set it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "transport/cookie_rules.h"
#include "transport/winhttp/session_cookies.h"
#ifndef _WIN32
#include "transport/curl/cookie_jar.h"
#endif

using namespace quenvira;
using namespace quenvira::detail;
using quenvira::fuzz::Require;

namespace {

// Where the answers come from: one host, in several paths, schemes and ports.
constexpr std::string_view kSetters[] = {
    "https://svc.example.com/api/sdk/usage", "http://svc.example.com/",
    "https://svc.example.com:8443/a/b/c", "https://SVC.example.com/api/"};
// Hosts that never set a cookie, near the one that does.
constexpr std::string_view kOthers[] = {
    "https://example.com/", "https://sub.svc.example.com/", "https://other.example.com/",
    "https://com/",         "https://svc.example.co/",      "https://127.0.0.1/"};

// Checks a Cookie header: "name=value" pairs of storable cookies joined by "; ", at most one
// host's worth of them.
void RequireHeader(const std::string& header) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < header.size(); ++count) {
    const std::size_t end = std::min(header.find("; ", at), header.size());
    const std::string_view pair = std::string_view(header).substr(at, end - at);
    const std::size_t equals = pair.find('=');
    Require(equals != std::string_view::npos, "a cookie without '='", header);
    Require(IsStorableCookie(pair.substr(0, equals), pair.substr(equals + 1)),
            "a cookie of other than cookie-octets", header);
    at = end + 2;
  }
  Require(count <= kMaxCookiesPerHost, "more cookies sent than one host keeps", header);
}

std::vector<std::vector<std::string>> Answers(std::string_view input) {
  std::vector<std::vector<std::string>> answers(1);
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    if (line.empty())
      answers.emplace_back();
    else
      answers.back().emplace_back(line);
  }
  return answers;
}

void FuzzEngine(const std::vector<std::vector<std::string>>& answers) {
  using Clock = SessionCookies::Clock;
  const auto now = Clock::time_point(std::chrono::seconds(1767225600));  // 2026-01-01
  SessionCookies jar;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    HttpHeaders headers;
    for (const auto& line : answers[i])
      headers.emplace_back("Set-Cookie", line);
    jar.Store(kSetters[i % std::size(kSetters)], headers, now);
    Require(jar.Size() <= kMaxCookiesPerHost, "more cookies kept than one host may set");
  }
  for (const auto when : {now, now + std::chrono::hours(24 * 399),
                          now + kMaxCookieLifetime + std::chrono::seconds(1)}) {
    for (const auto url : kSetters)
      RequireHeader(jar.HeaderFor(url, when));
    for (const auto url : kOthers)
      Require(jar.HeaderFor(url, when).empty(), "a cookie sent to another host", std::string(url));
  }
}

#ifndef _WIN32
void FuzzJar(const std::vector<std::vector<std::string>>& answers) {
  CookieJar jar;
  std::vector<std::string> handle;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    std::vector<std::string> after = handle;
    after.insert(after.end(), answers[i].begin(), answers[i].end());
    jar.Merge(handle, after, kSetters[i % std::size(kSetters)]);
    handle = jar.Read().Lines;
    Require(handle.size() <= kMaxCookiesPerHost, "more cookies kept than one host may set");
    for (const auto& line : handle) {
      std::vector<std::string_view> fields;
      std::size_t start = 0;
      for (std::size_t tab; fields.size() < 6 && (tab = line.find('\t', start)) != line.npos;
           start = tab + 1)
        fields.push_back(std::string_view(line).substr(start, tab - start));
      fields.push_back(std::string_view(line).substr(start));
      Require(fields.size() == 7 || fields.size() == 6, "a kept line of too few fields", line);
      std::string_view domain = fields[0];
      if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
      Require(domain == "svc.example.com" && fields[1] == "FALSE",
              "a kept cookie not host-only to the host that set it", line);
      Require(IsStorableCookie(fields[5], fields.size() == 7 ? fields[6] : std::string_view()),
              "a kept cookie of other than cookie-octets", line);
    }
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answers = Answers(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzEngine(answers);
#ifndef _WIN32
  FuzzJar(answers);
#endif
  return 0;
}
