#include "transport/curl/curl_failure.h"

#include <cstring>

namespace quenvira::detail {

std::string CurlFailureCause(CURL* easy, CURLcode code, const std::string& message) {
  long proxyStatus = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
  if (proxyStatus >= 300)
    return "proxy refused the tunnel with status " + std::to_string(proxyStatus) + ": " + message;
  long systemError = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &systemError);
  const std::string reason =
      systemError != 0 ? std::string(" (") + std::strerror(static_cast<int>(systemError)) + ")"
                       : std::string();
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "name resolution failed: " + message;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "name resolution of the proxy failed: " + message;
    case CURLE_COULDNT_CONNECT:
      return (systemError == ECONNREFUSED ? "connection refused: " : "connection failed: ") +
             message + reason;
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out: " + message;
    case CURLE_PEER_FAILED_VERIFICATION:
      return "TLS verification failed: " + message;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "TLS handshake failed: " + message;
    case CURLE_PARTIAL_FILE:
      return "the answer body was cut short: " + message;
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without an answer: " + message;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return "the connection broke: " + message + reason;
    case CURLE_WEIRD_SERVER_REPLY:
      return "the answer was not HTTP: " + message;
    default:
      return message;
  }
}

}  // namespace quenvira::detail
