#include "transport/sdk_http_helper.h"

#include <vector>

#include "core/utf8.h"
#include "json/json_parser.h"
#include "transport/api_key_holder.h"

namespace quenvira {
namespace {

// Printable ASCII, space and tab: control characters (line breaks above all) and bytes beyond
// ASCII are not sent in a header.
bool FitsInHeader(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c >= 0x7F) return false;
  return true;
}

std::optional<std::string> UsableString(const JsonValue* value) {
  if (value && value->IsString() && !IsNullOrWhiteSpace(value->Text())) return value->Text();
  return std::nullopt;
}

}  // namespace

void SdkHttpHelper::AddAuthHeader(detail::HttpRequest& request) noexcept {
  try {
    auto key = detail::ApiKeyHolder::Get();
    if (key) AddApiKeyHeader(request, *key);
  } catch (...) {
    // The request goes out without the header.
  }
}

void SdkHttpHelper::AddApiKeyHeader(detail::HttpRequest& request, std::string_view key) noexcept {
  try {
    if (key.empty() || request.HasHeader("X-API-KEY") || !FitsInHeader(key)) return;
    request.Headers.emplace_back("X-API-KEY", std::string(key));
  } catch (...) {
    // The request goes out without the header.
  }
}

std::optional<std::string> SdkHttpHelper::TryExtractServerTextCore(
    std::optional<std::string_view> body) {
  if (!body || IsNullOrWhiteSpace(*body)) return std::nullopt;
  JsonValue root;
  try {
    root = ParseJson(*body);
  } catch (...) {
    return std::nullopt;
  }
  if (!root.IsObject()) return std::nullopt;
  const JsonValue* data = root.Find("data");
  if (data && !data->IsObject()) data = nullptr;
  const JsonValue* candidates[] = {
      root.Find("message"),   root.Find("Message"),
      root.Find("error"),     data ? data->Find("message") : nullptr,
      root.Find("errorCode"), data ? data->Find("errorCode") : nullptr,
  };
  for (const JsonValue* candidate : candidates)
    if (auto text = UsableString(candidate)) return text;
  return std::nullopt;
}

std::string SdkHttpHelper::GetFriendlyError(int status, std::optional<std::string_view> body) {
  if (auto text = TryExtractServerTextCore(body)) return *text;
  switch (status) {
    case 400:
      return "The request was rejected by the server.";
    case 401:
      return "Authorization failed. Please check your API key.";
    case 403:
      return "Access denied.";
    case 404:
      return "The requested resource was not found.";
    case 500:
      return "The licensing server encountered an error.";
    case 503:
      return "The licensing server is temporarily unavailable.";
    default:
      return "Request failed with status: " + std::to_string(status);
  }
}

std::string SdkHttpHelper::MaskKey(std::optional<std::string_view> key) {
  // Counted in characters, not bytes, so a key is never cut inside a character.
  if (!key) return "****";
  const std::string valid = DecodeUtf8Lossy(*key);
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < valid.size(); ++i)
    if ((static_cast<unsigned char>(valid[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= 8) return "****";
  const std::size_t headEnd = starts[4];
  const std::size_t tailStart = starts[starts.size() - 4];
  return valid.substr(0, headEnd) + "..." + valid.substr(tailStart);
}

void SdkHttpHelper::SetJsonContent(detail::HttpRequest& request, std::string json) {
  request.SetContent(JsonContent(std::move(json)));
}

detail::HttpBody JsonContent(std::string json) {
  return {std::move(json), "application/json; charset=utf-8"};
}

}  // namespace quenvira
