#include "client/sdk_settings.h"

#include <cctype>

#include "core/errors.h"
#include "core/utf8.h"
#include "transport/http_url.h"

namespace quenvira {

namespace detail {

std::string DefaultServiceAddress() {
#ifdef QUENVIRA_DEFAULT_ENDPOINT
  return QUENVIRA_DEFAULT_ENDPOINT;
#else
  return "https://service.quenvira.net/api";
#endif
}

namespace {
std::string ExampleLine() {
  return std::string("    ServerBaseEndpoint = \"") + std::string(kExampleAddress) + "\"";
}
}  // namespace

std::string NotConfiguredWhenInstallingMessage() {
  return "SDK Error: ServerBaseEndpoint is not configured.\n\nPlease initialize the SDK with your "
         "API "
         "URL:\n\nvar settings = new SdkSettings\n{\n" +
         ExampleLine() + "\n};\nSdkConfiguration.Initialize(settings);";
}

std::string NotConfiguredWhenReadingMessage() {
  return "SDK Error: ServerBaseEndpoint is not configured.\n\nPlease initialize the SDK before "
         "making "
         "API calls:\n\nvar settings = new SdkSettings\n{\n" +
         ExampleLine() + "\n};\nSdkConfiguration.Initialize(settings);";
}

bool IsAbsoluteUri(std::string_view text, std::string* schemeOut) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  for (char c : text) {
    // Controls and spaces cannot stand in a URI.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  if (schemeOut) *schemeOut = std::string(scheme);
  auto rest = text.substr(colon + 1);
  if (EqualsIgnoreCase(scheme, "http") || EqualsIgnoreCase(scheme, "https")) {
    if (!rest.starts_with("//")) return false;
    auto authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (authority.starts_with('[')) {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return false;
      host = authority.substr(0, close + 1);
      auto after = authority.substr(close + 1);
      if (!after.empty() && after[0] != ':') return false;
      authority = after;
    } else if (auto portColon = authority.rfind(':'); portColon != std::string_view::npos) {
      host = authority.substr(0, portColon);
      authority = authority.substr(portColon);
    } else {
      authority = {};
    }
    if (host.empty()) return false;
    if (authority.starts_with(':')) {
      for (char c : authority.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      }
    }
  }
  return true;
}

}  // namespace detail

SdkSettings::SdkSettings()
    : endpoint_(std::make_shared<const std::string>(detail::DefaultServiceAddress())) {}

void SdkSettings::SetServerBaseEndpoint(std::optional<std::string_view> value) {
  std::string text(value.value_or(std::string_view{}));
  while (!text.empty() && text.back() == '/')
    text.pop_back();
  endpoint_.Store(std::make_shared<const std::string>(std::move(text)));
}

void SdkSettings::Validate(const SdkSettings& settings) {
  const std::string endpoint = settings.ServerBaseEndpoint();
  if (IsNullOrWhiteSpace(endpoint))
    throw InvalidOperationError(detail::NotConfiguredWhenInstallingMessage());
  // What the messages show of the endpoint: its password never.
  const std::string shown = detail::MaskUrlUserInfo(endpoint);
  const std::string example = "\"" + std::string(detail::kExampleAddress) + "\"";
  if (endpoint.find("your-api-url") != std::string::npos ||
      endpoint.find("placeholder") != std::string::npos ||
      endpoint.find("example.com") != std::string::npos) {
    throw InvalidOperationError(
        "SDK Error: ServerBaseEndpoint contains a placeholder value.\n\nCurrent value: '" + shown +
        "'\n\nPlease set it to your actual API URL:\nServerBaseEndpoint = " + example);
  }
  std::string scheme;
  if (!detail::IsAbsoluteUri(endpoint, &scheme)) {
    throw InvalidOperationError(
        "SDK Error: ServerBaseEndpoint is not a valid URL.\n\nCurrent value: '" + shown +
        "'\n\nPlease provide a valid absolute URL:\nServerBaseEndpoint = " + example);
  }
  if (!EqualsIgnoreCase(scheme, "http") && !EqualsIgnoreCase(scheme, "https")) {
    throw InvalidOperationError(
        "SDK Error: ServerBaseEndpoint must use http or https.\n\nCurrent value: '" + shown + "'");
  }
}

}  // namespace quenvira
