#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

namespace quenvira::detail {

// Sets a client's own proxy on one request: `proxy` empty goes direct, else an
// http://[user:password@]host:port URL whose credentials (percent-decoded) are given to WinHTTP
// for the proxy's challenge. Throws HttpError when WinHTTP refuses it.
void ApplyExplicitProxy(HINTERNET request, const std::string& proxy);

}  // namespace quenvira::detail
