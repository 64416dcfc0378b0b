#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/cancellation.h"
#include "transport/http_url.h"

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
// user's configuration script first (per origin), then the user's own proxy (the session's),
// else direct. What automatic configuration says for an origin is kept, failures too, so it is
// looked up only once.
//
// WinHTTP's look-up (WinHttpGetProxyForUrl) can take as long as a slow script server makes it,
// and cannot be cancelled: it runs on a thread of its own, and a request waits for it only
// until its deadline or its cancellation. A look-up that outlives the request goes on and
// serves the requests after it.
class SystemProxy {
 public:
  explicit SystemProxy(ProxySettings settings);

  // A session whose proxy is the user's own (direct without one).
  HINTERNET OpenSession(DWORD flags) const;
  // Sets the request's proxy for `url` when automatic configuration has one for it (or says
  // direct); otherwise the session's stays. Throws HttpError once `deadline` has passed, or
  // OperationCanceledError once `cancel` is stopped, while the look-up still runs.
  void Apply(HINTERNET request, const HttpUrl& url, std::chrono::steady_clock::time_point deadline,
             const EitherToken& cancel);

 private:
  struct Choice {
    bool Direct = true;
    std::wstring Proxy;
    std::wstring Bypass;
  };
  // WinHTTP's own look-up, synchronous: it takes as long as the script server makes it.
  static std::optional<Choice> LookUp(const ProxySettings& settings, const std::wstring& url);
  struct Lookup;  // one origin's look-up, shared with the thread that makes it
  std::optional<Choice> Automatic(const HttpUrl& url,
                                  std::chrono::steady_clock::time_point deadline,
                                  const EitherToken& cancel);
  std::shared_ptr<Lookup> Start(const HttpUrl& url);

  ProxySettings settings_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Lookup>> automatic_;  // by origin
};

}  // namespace quenvira::detail
