#include "transport/service_request.h"

#include "transport/http_client.h"
#include "transport/request_route.h"
#include "transport/request_timeout.h"
#include "transport/sdk_http_helper.h"

namespace quenvira::detail {

HttpRequest MakeServiceRequest(std::string_view method, const std::string& url,
                               const HttpHeaders& headers, std::optional<std::string> jsonBody,
                               std::optional<std::string_view> apiKey) {
  HttpRequest request;
  request.Method = std::string(method);
  request.Url = url;
  request.Timeout = ScopedRequestTimeout::Current();
  request.Route = ScopedRequestRoute::Current();
  if (jsonBody) SdkHttpHelper::SetJsonContent(request, std::move(*jsonBody));
  for (const auto& [name, value] : headers)
    request.Headers.emplace_back(name, value);
  if (apiKey)
    SdkHttpHelper::AddApiKeyHeader(request, *apiKey);
  else
    SdkHttpHelper::AddAuthHeader(request);
  return request;
}

ServiceAnswer SendServiceRequest(const HttpRequest& request, const std::stop_token& cancel) {
  auto response = HttpClient::Shared().Send(request, cancel);
  return {response.Status, std::move(response.Body), std::move(response.Headers)};
}

ServiceAnswer SendServiceRequest(const PreparedRequest& request, const std::stop_token& cancel) {
  auto response = HttpClient::Shared().Send(request, cancel);
  return {response.Status, std::move(response.Body), std::move(response.Headers)};
}

ServiceAnswer SendServiceRequest(std::string_view method, const std::string& url,
                                 const HttpHeaders& headers, std::optional<std::string> jsonBody,
                                 const std::stop_token& cancel,
                                 std::optional<std::string_view> apiKey) {
  // Moved into the client: a bulk body is never copied on its way out.
  auto response = HttpClient::Shared().Send(
      MakeServiceRequest(method, url, headers, std::move(jsonBody), apiKey), cancel);
  return {response.Status, std::move(response.Body), std::move(response.Headers)};
}

std::string EscapeDataString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace quenvira::detail
