#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

namespace quenvira::detail {

// A client's own proxy, http://[user:password@]host:port, or empty for none at all. WinHTTP takes
// it for a whole session (Wine's ignores a proxy set on one request), so each one gets a session
// of its own; the credentials (percent-decoded) answer the proxy's challenge.

// A session that sends every request through `proxy` (no bypass list), or directly when it is
// empty. Null when WinHTTP refuses it.
HINTERNET OpenExplicitProxySession(const std::string& proxy, DWORD flags);
// Gives a request that got the proxy's 407 the user name and password `proxy` names (Basic);
// false when it names none. Throws HttpError when WinHTTP refuses them.
bool SetProxyCredentials(HINTERNET request, const std::string& proxy);

}  // namespace quenvira::detail
