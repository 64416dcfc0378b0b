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
// user's configuration script first, then the user's own proxy, else direct. What automatic
// configuration says for an origin is kept, failures too, so a request waits for it only once.
class SystemProxy {
 public:
  explicit SystemProxy(ProxySettings settings);

  // Sets the request's proxy for `url` (nothing for a direct request).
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
