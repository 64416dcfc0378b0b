// The balance read of MeterManager: one query, never retried.
#include "usage/meter_manager.h"

#include "client/sdk_configuration.h"
#include "core/errors.h"
#include "core/utf8.h"
#include "logging/null_license_logger.h"
#include "transport/api_envelope.h"
#include "transport/sdk_http_helper.h"
#include "transport/service_request.h"
#include "usage/repeated_request.h"
#include "usage/service_failures.h"

namespace quenvira {

const char* const MeterManager::kBalancePath = "/meter/balance";

MeterBalanceResult MeterManager::ReadBalanceAnswer(const std::string& accountKey, int status,
                                                   std::string_view text) {
  if (status >= 200 && status <= 299) {
    auto envelope = TryDeserialize<BalancePayload>(text);
    if (!envelope || !envelope->Data)
      return MeterBalanceResult::Failed("InvalidResponse",
                                        "The server returned an unexpected balance response.");
    BalancePayload& payload = *envelope->Data;
    MeterBalanceResult result;
    result.Success = true;
    result.Message = std::move(envelope->Message);
    result.LicenseId = payload.LicenseId;
    result.LicenseKey = payload.LicenseKey && !IsNullOrWhiteSpace(*payload.LicenseKey)
                            ? *payload.LicenseKey
                            : accountKey;
    result.MeteringMode = payload.MeteringMode.value_or("");
    result.Balance = payload.Balance;
    result.LowBalanceThreshold = payload.LowBalanceThreshold;
    result.BalanceUnitLabel = std::move(payload.BalanceUnitLabel);
    result.PlanName = std::move(payload.PlanName);
    result.AllowanceAmount = payload.AllowanceAmount;
    result.AllowancePeriod = std::move(payload.AllowancePeriod);
    result.AllowanceUsed = payload.AllowanceUsed;
    result.AllowanceRemaining = payload.AllowanceRemaining;
    result.PeriodStart = payload.PeriodStart;
    result.NextRenewalAt = payload.NextRenewalAt;
    return result;
  }

  auto code = MapStatusToErrorCode(status, text);
  auto message = status == 404 ? std::string("No meter balance was found for this license.")
                               : FriendlyMessage(status, text, code);
  return MeterBalanceResult::Failed(std::move(code), std::move(message));
}

MeterBalanceResult MeterManager::GetBalanceCore(const std::string& accountKey,
                                                const std::stop_token& cancel,
                                                AnswerShortcut* shortcut,
                                                detail::RepeatedRequest* request) {
  if (IsNullOrWhiteSpace(accountKey))
    return MeterBalanceResult::Failed("InvalidLicense",
                                      "A license key is required to read the meter balance.");
  const auto logger = Logger();
  if (!IsNullLogger(*logger))
    logger->Log(LicenseLogLevel::Debug, "MeterManager.GetBalanceAsync: license={0}",
                {SdkHttpHelper::MaskKey(accountKey)});
  try {
    // The key goes as given here, blanks included.
    const auto headers = [&] { return detail::HttpHeaders{{"X-License-Key", accountKey}}; };
    const auto answer =
        request ? detail::SendServiceRequest(request->Get(accountKey, headers), cancel)
                : detail::SendServiceRequest("GET",
                                             SdkConfiguration::ServerBaseEndpoint() + kBalancePath,
                                             headers(), std::nullopt, cancel);

    if (shortcut && answer.Status >= 200 && answer.Status <= 299 &&
        (shortcut->Taken = shortcut->Read(answer.Text, shortcut->Into))) {
      MeterBalanceResult taken;
      taken.Success = true;
      return taken;
    }
    return ReadBalanceAnswer(accountKey, answer.Status, answer.Text);
  } catch (...) {
    auto failed = MeterBalanceResult::Failed(
        "NetworkError", "Could not reach the licensing server to read the meter balance.");
    failed.Detail = detail::LogRequestFailure(*logger, "MeterManager.GetBalanceAsync", accountKey);
    return failed;
  }
}

}  // namespace quenvira
