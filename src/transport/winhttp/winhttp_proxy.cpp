#include "transport/winhttp/winhttp_proxy.h"

#include <thread>

#include "core/background_work.h"
#include "core/errors.h"
#include "transport/http_client.h"
#include "transport/winhttp/winhttp_text.h"
#include "transport/winhttp/winhttp_wait.h"

namespace quenvira::detail {
namespace {

std::wstring TakeGlobal(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  if (text) GlobalFree(text);
  return copy;
}

}  // namespace

ProxySettings ReadUserProxySettings() {
  ProxySettings settings;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    settings.AutoDetect = true;
    return settings;
  }
  settings.AutoDetect = config.fAutoDetect != FALSE;
  settings.ConfigScriptUrl = TakeGlobal(config.lpszAutoConfigUrl);
  settings.Proxy = TakeGlobal(config.lpszProxy);
  settings.Bypass = TakeGlobal(config.lpszProxyBypass);
  return settings;
}

struct SystemProxy::Lookup {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set once `choice` is final
  std::optional<Choice> choice;  // none: nothing found, or the look-up failed
  Lookup() {
    if (!done) throw HttpError("Could not create an event for the proxy look-up.");
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
  ~Lookup() { CloseHandle(done); }
};

SystemProxy::SystemProxy(ProxySettings settings) : settings_(std::move(settings)) {}

std::optional<SystemProxy::Choice> SystemProxy::LookUp(const ProxySettings& settings,
                                                       const std::wstring& url) {
  std::optional<Choice> choice;
  // Automatic configuration wants a session of its own, without WINHTTP_FLAG_ASYNC.
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return choice;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.AutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.ConfigScriptUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.ConfigScriptUrl.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
    Choice found;
    found.Direct = info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !info.lpszProxy;
    found.Proxy = TakeGlobal(info.lpszProxy);
    found.Bypass = TakeGlobal(info.lpszProxyBypass);
    choice = std::move(found);
  }
  WinHttpCloseHandle(session);
  return choice;
}

std::shared_ptr<SystemProxy::Lookup> SystemProxy::Start(const HttpUrl& url) {
  auto lookup = std::make_shared<Lookup>();
  // The script sees the URL without any user-info.
  std::wstring wide = WidenUtf8(url.Origin() + url.Target());
  try {
    BackgroundWork::KeepLoaded();  // the thread may outlive an unload of the library
    std::thread([lookup, settings = settings_, wide = std::move(wide)] {
      try {
        lookup->choice = LookUp(settings, wide);
      } catch (...) {
      }
      SetEvent(lookup->done);  // publishes `choice`
    }).detach();
  } catch (...) {
    SetEvent(lookup->done);  // no thread: the session's proxy
  }
  return lookup;
}

std::optional<SystemProxy::Choice> SystemProxy::Automatic(
    const HttpUrl& url, std::chrono::steady_clock::time_point deadline, const EitherToken& cancel) {
  std::shared_ptr<Lookup> lookup;
  {
    std::lock_guard guard(lock_);
    auto& slot = automatic_[url.Origin()];
    if (!slot) slot = Start(url);
    lookup = slot;
  }
  switch (WaitForEvent(lookup->done, deadline, cancel)) {
    case WaitEnd::Signaled:
      return lookup->choice;
    case WaitEnd::TimedOut:
      throw HttpError("The request timed out while the system's proxy configuration was read.");
    case WaitEnd::Cancelled:
      throw OperationCanceledError();
    case WaitEnd::Failed:
      break;
  }
  throw HttpError("Waiting for the proxy look-up failed.");
}

HINTERNET SystemProxy::OpenSession(DWORD flags) const {
  if (settings_.Proxy.empty())
    return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, flags);
  return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, settings_.Proxy.c_str(),
                     settings_.Bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : settings_.Bypass.c_str(),
                     flags);
}

void SystemProxy::Apply(HINTERNET request, const HttpUrl& url,
                        std::chrono::steady_clock::time_point deadline, const EitherToken& cancel) {
  if (!settings_.AutoDetect && settings_.ConfigScriptUrl.empty()) return;  // the session's
  std::optional<Choice> automatic = Automatic(url, deadline, cancel);
  if (!automatic) return;  // nothing found: the user's own proxy, or direct
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType =
      automatic->Direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = automatic->Direct ? nullptr : automatic->Proxy.data();
  info.lpszProxyBypass = automatic->Bypass.empty() ? nullptr : automatic->Bypass.data();
  WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
}

}  // namespace quenvira::detail
