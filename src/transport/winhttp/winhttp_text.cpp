#include "transport/winhttp/winhttp_text.h"

#include "transport/http_client.h"

namespace quenvira::detail {

std::wstring WidenUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string NarrowUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
  return narrow;
}

std::wstring WidenHeaderText(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (unsigned char c : bytes)
    wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

std::string NarrowHeaderText(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] <= 0xFF) {
      narrow.push_back(static_cast<char>(text[i]));
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] > 0xFF)
      ++end;
    narrow += NarrowUtf8(text.substr(i, end - i));
    i = end - 1;
  }
  return narrow;
}

std::string_view TrimHeaderText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

CrackedUrl CrackUrl(const std::string& url) {
  const std::wstring wide = WidenUtf8(std::string_view(url).substr(0, url.find('#')));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
      parts.dwHostNameLength == 0)
    throw HttpError("The URL '" + url + "' is not an absolute http or https URL.");
  CrackedUrl cracked;
  cracked.Host.assign(parts.lpszHostName, parts.dwHostNameLength);
  cracked.Port = parts.nPort;
  cracked.Secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (parts.lpszUrlPath) cracked.PathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo)
    cracked.PathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (cracked.PathAndQuery.empty() || cracked.PathAndQuery[0] != L'/')
    cracked.PathAndQuery.insert(0, 1, L'/');
  return cracked;
}

}  // namespace quenvira::detail
