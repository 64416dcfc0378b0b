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

}  // namespace

void ApplyExplicitProxy(HINTERNET request, const std::string& proxy) {
  WINHTTP_PROXY_INFO info{};
  std::wstring server;
  if (proxy.empty()) {
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
  } else {
    std::string rest = proxy.substr(proxy.find("://") + 3);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string user, password;
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
      const std::string userInfo = rest.substr(0, at);
      const auto colon = userInfo.find(':');
      user = PercentDecoded(userInfo.substr(0, colon));
      if (colon != std::string::npos) password = PercentDecoded(userInfo.substr(colon + 1));
      rest = rest.substr(at + 1);
    }
    server = WidenUtf8(rest);
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = server.data();
    if (!user.empty()) {
      const std::wstring wideUser = WidenUtf8(user);
      const std::wstring widePassword = WidenUtf8(password);
      if (!WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME,
                            const_cast<wchar_t*>(wideUser.c_str()),
                            static_cast<DWORD>(wideUser.size())) ||
          !WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD,
                            const_cast<wchar_t*>(widePassword.c_str()),
                            static_cast<DWORD>(widePassword.size())))
        throw HttpError("The proxy's credentials could not be set.");
    }
  }
  if (!WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info))
    throw HttpError("The proxy could not be set.");
}

}  // namespace quenvira::detail
