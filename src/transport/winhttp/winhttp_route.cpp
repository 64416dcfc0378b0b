#include "transport/winhttp/winhttp_route.h"

#include "transport/http_client.h"
#include "transport/winhttp/winhttp_text.h"

namespace quenvira::detail {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct ProxyParts {
  std::string Server;  // host:port
  std::string User;
  std::string Password;
};

// The options reader has checked the form: http://[user:password@]host:port[/].
ProxyParts Split(const std::string& proxy) {
  ProxyParts parts;
  const auto scheme = proxy.find("://");
  std::string rest = scheme == std::string::npos ? proxy : proxy.substr(scheme + 3);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (const auto at = rest.rfind('@'); at != std::string::npos) {
    const std::string userInfo = rest.substr(0, at);
    const auto colon = userInfo.find(':');
    parts.User = PercentDecoded(userInfo.substr(0, colon));
    if (colon != std::string::npos) parts.Password = PercentDecoded(userInfo.substr(colon + 1));
    rest = rest.substr(at + 1);
  }
  parts.Server = rest;
  return parts;
}

}  // namespace

HINTERNET OpenExplicitProxySession(const std::string& proxy, DWORD flags) {
  if (proxy.empty())
    return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, flags);
  const std::wstring server = WidenUtf8(Split(proxy).Server);
  return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, server.c_str(),
                     WINHTTP_NO_PROXY_BYPASS, flags);
}

bool SetProxyCredentials(HINTERNET request, const std::string& proxy) {
  if (proxy.empty()) return false;
  const ProxyParts parts = Split(proxy);
  if (parts.User.empty()) return false;
  const std::wstring user = WidenUtf8(parts.User);
  const std::wstring password = WidenUtf8(parts.Password);
  if (!WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                             user.c_str(), password.c_str(), nullptr))
    throw HttpError("The proxy's credentials could not be set.");
  return true;
}

}  // namespace quenvira::detail
