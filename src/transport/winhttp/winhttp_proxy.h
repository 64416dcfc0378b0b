#pragma once

#include <windows.h>
#include <winhttp.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quenvira::detail {

// The user's proxy settings as Windows keeps them.
struct ProxySettings {
  bool AutoDetect = false;
  std::wstring ConfigScriptUrl;  // the user's automatic configuration script
  std::wstring Proxy;            // "host:port" or a per-scheme list
  std::wstring Bypass;           // e.g. "<local>;*.example"
};

// The current user's settings; with none to read, automatic detection (as Windows does).
ProxySettings ReadUserProxySettings();

// The proxy for each request, from the system's settings read once: automatic detection or the
// user's configuration script first (per request), then the user's own proxy (the session's),
// else direct. What automatic
// configuration says for an origin is kept, failures too, so a request waits for it only once.
class SystemProxy {
 public:
  explicit SystemProxy(ProxySettings settings);

  // A session whose proxy is the user's own (direct without one).
  HINTERNET OpenSession(DWORD flags) const;
  // Sets the request's proxy for `url` when automatic configuration has one for it (or says
  // direct); otherwise the session's stays.
  void Apply(HINTERNET request, const std::string& url);

 private:
  struct Choice {
    bool Direct = true;
    std::wstring Proxy;
    std::wstring Bypass;
  };
  std::optional<Choice> Automatic(const std::string& url);

  ProxySettings settings_;
  std::mutex lock_;
  std::map<std::string, std::optional<Choice>> automatic_;  // by origin
};

}  // namespace quenvira::detail
