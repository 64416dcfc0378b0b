// The usage totals of UsageReportManager: one query, never retried.
#include "usage/usage_report_manager.h"

#include "client/sdk_configuration.h"
#include "core/utf8.h"
#include "transport/api_envelope.h"
#include "transport/service_request.h"
#include "usage/service_failures.h"

namespace quenvira {
namespace {

constexpr char kUsagePath[] = "/usage/v1/app/usage";
constexpr char kUnexpectedUsage[] = "The server returned an unexpected usage response.";

}  // namespace

std::string UsageReportManager::UsageAddress(const std::string& baseEndpoint,
                                             std::optional<DateTime> from,
                                             std::optional<DateTime> to) {
  std::string url = baseEndpoint + kUsagePath;
  char separator = '?';
  const auto append = [&](const char* name, const DateTime& value) {
    url += separator;
    url += name;
    url += detail::EscapeDataString(FormatRoundTrip(ToUtc(value)));
    separator = '&';
  };
  if (from) append("from=", *from);
  if (to) append("to=", *to);
  return url;
}

UsageTotals UsageReportManager::ToTotals(const std::optional<TotalsPayload>& payload) {
  if (!payload) return {};
  return {payload->Meter,
          payload->Model,
          payload->EventCount,
          payload->InputTokens,
          payload->OutputTokens,
          payload->CachedInputTokens,
          payload->CacheWriteTokens,
          payload->ReasoningTokens,
          payload->Quantity};
}

LicenseUsageResult UsageReportManager::ReadUsageAnswer(int status, std::string_view text) {
  if (status >= 200 && status <= 299) {
    auto envelope = TryDeserialize<UsagePayload>(text);
    if (!envelope || !envelope->Data)
      return LicenseUsageResult::Failed("InvalidResponse", kUnexpectedUsage);
    const UsagePayload& payload = *envelope->Data;
    LicenseUsageResult result;
    result.Success = true;
    result.From = payload.From;
    result.To = payload.To;
    result.LastEventAt = payload.LastEventAt;
    result.AppReportingAllowed = payload.AppReportingAllowed;
    result.Total = ToTotals(payload.Total);
    result.ByModel.reserve(payload.ByModel.size());
    for (const auto& entry : payload.ByModel)
      result.ByModel.push_back(ToTotals(entry));
    // Token counts whose total leaves the 64-bit range cannot be true: the answer is unusable,
    // rather than a success carrying a wrapped or clamped figure.
    bool usable = result.Total.CheckedTotalTokens().has_value();
    for (const auto& totals : result.ByModel)
      usable = usable && totals.CheckedTotalTokens().has_value();
    if (!usable) return LicenseUsageResult::Failed("InvalidResponse", kUnexpectedUsage);
    return result;
  }

  auto code = UsageErrorCode(status, text);
  auto message = UsageErrorMessage(status, text, code);
  return LicenseUsageResult::Failed(std::move(code), std::move(message));
}

LicenseUsageResult UsageReportManager::GetUsage(const std::string& accountKey,
                                                std::optional<DateTime> from,
                                                std::optional<DateTime> to,
                                                const std::stop_token& cancel) {
  if (IsNullOrWhiteSpace(accountKey))
    return LicenseUsageResult::Failed("InvalidLicense", "A license key is required to read usage.");
  try {
    const std::string url = UsageAddress(SdkConfiguration::ServerBaseEndpoint(), from, to);
    const auto answer = detail::SendServiceRequest(
        "GET", url, {{"X-License-Key", Trim(accountKey)}}, std::nullopt, cancel);
    return ReadUsageAnswer(answer.Status, answer.Text);
  } catch (...) {
    auto failed = LicenseUsageResult::Failed("NetworkError",
                                             "Could not reach the licensing server to read usage.");
    failed.Detail =
        detail::LogRequestFailure(*Logger(), "UsageReportManager.GetUsageAsync", accountKey);
    return failed;
  }
}

}  // namespace quenvira
