#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenvira::detail {

// The whole answer of the service, whatever its status.
struct ServiceAnswer {
  int Status = 0;
  std::string Text;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Sends one request the common way: the caller's headers in order, a JSON body when given, then
// the API key header; through the shared HTTP client. Throws on a failed send and
// OperationCanceledError on cancellation.
ServiceAnswer SendServiceRequest(std::string_view method, const std::string& url,
                                 const HeaderList& headers, std::optional<std::string> jsonBody,
                                 const std::stop_token& cancel);

// RFC 3986 escaping of a query value: everything but letters, digits and -._~ as %XX.
std::string EscapeDataString(std::string_view text);

}  // namespace quenvira::detail
