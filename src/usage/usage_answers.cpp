// What the service's answer to a usage request means: the verdicts of a report, the code and
// message of a failure.
#include "usage/usage_report_manager.h"

#include "core/utf8.h"
#include "transport/api_envelope.h"
#include "transport/sdk_http_helper.h"
#include "usage/service_failures.h"
#include "usage/verdicts_fast_read.h"

namespace quenvira {
namespace {

constexpr char kUnexpectedUsage[] = "The server returned an unexpected usage response.";

std::optional<std::string> TopLevelErrorCode(std::string_view text) {
  if (IsNullOrWhiteSpace(text)) return std::nullopt;
  try {
    const JsonValue root = SdkJson::DeserializeElement(text);
    const JsonValue* code = root.Find("errorCode");
    if (code && code->IsString() && !IsNullOrWhiteSpace(code->Text())) return code->Text();
  } catch (...) {
    // Not JSON: no code from the body.
  }
  return std::nullopt;
}

}  // namespace

UsageReportResult UsageReportManager::ReadReportAnswer(int status, std::string_view text) {
  if (status >= 200 && status <= 299) {
    // Read as RecordPayload would be, but straight into the verdicts the caller gets; the
    // service's usual shape in one pass of its own.
    std::optional<RecordVerdicts> read = FastReadVerdicts(text);
    if (!read) {
      auto envelope = TryDeserialize<RecordVerdicts>(text);
      if (!envelope || !envelope->Data)
        return UsageReportResult::Failed("InvalidResponse", kUnexpectedUsage);
      read = std::move(envelope->Data);
    }
    RecordVerdicts& payload = *read;
    UsageReportResult result;
    result.Success = true;
    result.Accepted = payload.Accepted;
    result.Duplicates = payload.Duplicates;
    result.Quarantined = payload.Quarantined;
    result.Rejected = payload.Rejected;
    result.Results = std::move(payload.Results);
    return result;
  }
  auto code = UsageErrorCode(status, text);
  auto message = UsageErrorMessage(status, text, code);
  return UsageReportResult::Failed(std::move(code), std::move(message));
}

std::string UsageReportManager::UsageErrorCode(int status, std::string_view text) {
  if (auto code = TopLevelErrorCode(text)) return *code;
  // Only the usage rules name 429; the rest are shared with the meter rules.
  if (status == 429) return "RateLimited";
  return detail::SharedStatusErrorCode(status);
}

std::string UsageReportManager::UsageErrorMessage(int status, std::string_view text,
                                                  const std::string& code) {
  const std::string friendly = SdkHttpHelper::GetFriendlyError(status, text);
  const bool hasFriendly = !IsNullOrWhiteSpace(friendly);
  if (hasFriendly && !EqualsIgnoreCase(friendly, code)) return friendly;
  if (code == "RateLimited") return "Too many usage reports; try again shortly.";
  if (code == "UsageDisabled") return "The usage counter is turned off for this product.";
  if (code == "AppReportingDisabled")
    return "This product does not accept usage reported by the app.";
  if (code == "ApiKeyNotForProduct")
    return "This API key does not belong to the product of this license.";
  return hasFriendly ? friendly : std::string("The usage request failed.");
}

}  // namespace quenvira
