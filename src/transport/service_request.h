#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "transport/http_client.h"

namespace quenvira::detail {

// The whole answer of the service, whatever its status.
struct ServiceAnswer {
  int Status = 0;
  std::string Text;
  HttpHeaders Headers;
};

// A request to the service built the common way: the caller's headers in order, a JSON body when
// given, then the API key header: `apiKey` when given (empty: none), else the key of the moment.
HttpRequest MakeServiceRequest(std::string_view method, const std::string& url,
                               const HttpHeaders& headers, std::optional<std::string> jsonBody,
                               std::optional<std::string_view> apiKey = std::nullopt);
// Sends it through the shared HTTP client. Throws on a failed send and OperationCanceledError on
// cancellation.
ServiceAnswer SendServiceRequest(const HttpRequest& request, const std::stop_token& cancel);
ServiceAnswer SendServiceRequest(const PreparedRequest& request, const std::stop_token& cancel);
// Both at once.
ServiceAnswer SendServiceRequest(std::string_view method, const std::string& url,
                                 const HttpHeaders& headers, std::optional<std::string> jsonBody,
                                 const std::stop_token& cancel,
                                 std::optional<std::string_view> apiKey = std::nullopt);

// RFC 3986 escaping of a query value: everything but letters, digits and -._~ as %XX.
std::string EscapeDataString(std::string_view text);

}  // namespace quenvira::detail
