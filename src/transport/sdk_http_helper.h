#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "transport/http_client.h"

namespace quenvira {

// The pieces every request to the service shares.
struct SdkHttpHelper {
  // Adds X-API-KEY with the process-wide key unless the request has one; never fails.
  static void AddAuthHeader(detail::HttpRequest& request) noexcept;
  // The same with `key` in place of the process-wide key: nothing is added when it is empty,
  // unfit for a header, or the request carries the header already.
  static void AddApiKeyHeader(detail::HttpRequest& request, std::string_view key) noexcept;
  // The service's own message in an error body, when it carries one.
  static std::optional<std::string> TryExtractServerTextCore(std::optional<std::string_view> body);
  // One readable sentence for a failed response.
  static std::string GetFriendlyError(int status, std::optional<std::string_view> body);
  // "abcd...wxyz" for keys longer than 8 characters, "****" otherwise.
  static std::string MaskKey(std::optional<std::string_view> key);
  // Sets a JSON body with its content type.
  static void SetJsonContent(detail::HttpRequest& request, std::string json);
};

// Serialised JSON as a request body: UTF-8 text with "application/json; charset=utf-8".
detail::HttpBody JsonContent(std::string json);

}  // namespace quenvira
