#include "transport/winhttp/winhttp_proxy.h"

#include "transport/http_url.h"
#include "transport/winhttp/winhttp_text.h"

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

SystemProxy::SystemProxy(ProxySettings settings) : settings_(std::move(settings)) {}

std::optional<SystemProxy::Choice> SystemProxy::Automatic(const std::string& url) {
  const std::string origin = OriginOf(url);
  {
    std::lock_guard guard(lock_);
    if (auto known = automatic_.find(origin); known != automatic_.end()) return known->second;
  }
  std::optional<Choice> choice;
  // Automatic configuration wants a session of its own, without WINHTTP_FLAG_ASYNC.
  if (HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0)) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings_.AutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!settings_.ConfigScriptUrl.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = settings_.ConfigScriptUrl.c_str();
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring wide = WidenUtf8(url);
    if (WinHttpGetProxyForUrl(session, wide.c_str(), &options, &info)) {
      Choice found;
      found.Direct = info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !info.lpszProxy;
      found.Proxy = TakeGlobal(info.lpszProxy);
      found.Bypass = TakeGlobal(info.lpszProxyBypass);
      choice = std::move(found);
    }
    WinHttpCloseHandle(session);
  }
  std::lock_guard guard(lock_);
  automatic_[origin] = choice;
  return choice;
}

HINTERNET SystemProxy::OpenSession(DWORD flags) const {
  if (settings_.Proxy.empty())
    return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, flags);
  return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, settings_.Proxy.c_str(),
                     settings_.Bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : settings_.Bypass.c_str(),
                     flags);
}

void SystemProxy::Apply(HINTERNET request, const std::string& url) {
  if (!settings_.AutoDetect && settings_.ConfigScriptUrl.empty()) return;  // the session's
  std::optional<Choice> automatic = Automatic(url);
  if (!automatic) return;  // nothing found: the user's own proxy, or direct
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType =
      automatic->Direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = automatic->Direct ? nullptr : automatic->Proxy.data();
  info.lpszProxyBypass = automatic->Bypass.empty() ? nullptr : automatic->Bypass.data();
  WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
}

}  // namespace quenvira::detail
