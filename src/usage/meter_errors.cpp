// The error code and message rules of failed meter answers, shared by consume and balance.
#include <array>
#include <utility>

#include "core/utf8.h"
#include "transport/sdk_http_helper.h"
#include "transport/sdk_json.h"
#include "usage/meter_manager.h"
#include "usage/service_failures.h"

namespace quenvira {

std::optional<std::string> MeterManager::TryExtractErrorCode(std::string_view text) {
  if (IsNullOrWhiteSpace(text)) return std::nullopt;
  try {
    const JsonValue root = SdkJson::DeserializeElement(text);
    if (!root.IsObject()) return std::nullopt;
    if (const JsonValue* code = root.Find("errorCode"); code && code->IsString())
      return code->Text();
    if (const JsonValue* data = root.Find("data"); data && data->IsObject())
      if (const JsonValue* code = data->Find("errorCode"); code && code->IsString())
        return code->Text();
  } catch (...) {
    // Not JSON: no code.
  }
  return std::nullopt;
}

std::string MeterManager::MapStatusToErrorCode(int status, std::string_view text) {
  if (auto code = TryExtractErrorCode(text); code && !IsNullOrWhiteSpace(*code)) return *code;
  // The meter rules name three statuses the usage rules do not; the rest are shared.
  switch (status) {
    case 402:
      return "InsufficientBalance";
    case 409:
      return "Conflict";
    case 422:
      return "PricingNotConfigured";
    default:
      return detail::SharedStatusErrorCode(status);
  }
}

std::string MeterManager::FriendlyMessage(int status, std::string_view text,
                                          const std::string& code) {
  std::string friendly = SdkHttpHelper::GetFriendlyError(status, text);
  if (!IsNullOrWhiteSpace(friendly) && !EqualsIgnoreCase(friendly, code)) return friendly;
  if (auto fixed = DescribeErrorCode(code)) return *fixed;
  return friendly;
}

std::optional<std::string> MeterManager::DescribeErrorCode(const std::optional<std::string>& code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kMessages = {{
      {"Unauthorized", "The API key is not valid for this product."},
      {"AccessDenied", "The server refused this meter call."},
      {"ProductAccessDenied", "The API key is not authorized for this license's product."},
      {"InvalidRequest", "The meter request was missing a required value."},
      {"InvalidLicense", "No license key was available for this meter call."},
      {"WalletNotFound", "This license has no meter wallet yet."},
      {"MissingOperationId", "An operation id is required for meter consume."},
      {"InsufficientBalance", "The meter balance is not enough for this operation."},
      {"IdempotencyConflict", "This operation id was already used for a different operation."},
      {"ConcurrencyConflict",
       "The balance was being updated at the same time. Retry the same operation."},
      {"PricingNotConfigured", "This feature has no price configured, so it cannot be billed yet."},
      {"Conflict", "The server rejected this meter call as conflicting."},
      {"NetworkError", "Could not reach the licensing server."},
      {"ServerError", "The licensing server encountered an error."},
      {"InternalError", "The licensing server encountered an error."},
  }};
  if (!code) return std::nullopt;
  for (const auto& [name, message] : kMessages)
    if (*code == name) return std::string(message);
  return std::nullopt;
}

}  // namespace quenvira
