#pragma once

#include <curl/curl.h>

#include <string>

namespace quenvira::detail {

// The one line a caller sees for a failed transfer: the kind of failure curl saw, then curl's own
// words (`message`), with the proxy's status for a refused tunnel and the system's reason for a
// failed connect.
std::string CurlFailureCause(CURL* easy, CURLcode code, const std::string& message);

}  // namespace quenvira::detail
