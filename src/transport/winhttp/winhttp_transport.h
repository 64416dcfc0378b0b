#pragma once

#include <memory>

#include "transport/http_transport.h"
#include "transport/winhttp/winhttp_proxy.h"

namespace quenvira::detail {

// The WinHTTP transport with the proxy settings given instead of the user's (tests).
std::unique_ptr<HttpTransport> MakeWinHttpTransport(const HttpClientOptions& options,
                                                    ProxySettings proxy);

}  // namespace quenvira::detail
