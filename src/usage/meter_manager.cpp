#include "usage/meter_manager.h"

#include <algorithm>

#include "client/sdk_configuration.h"
#include "core/errors.h"
#include "core/guid.h"
#include "core/shared_holder.h"
#include "core/utf8.h"
#include "logging/null_license_logger.h"
#include "platform/device_identifier.h"
#include "transport/api_envelope.h"
#include "transport/sdk_http_helper.h"
#include "transport/service_request.h"
#include "usage/retry_delay.h"
#include "usage/service_failures.h"

namespace quenvira {
namespace {

constexpr char kConsumePath[] = "/meter/consume";

detail::SharedHolder<ILicenseLogger>& LoggerHolder() {
  static auto* holder = new detail::SharedHolder<ILicenseLogger>();  // lives until process end
  return *holder;
}

// The null logger as the holder's type, made once: a conversion per call would write its count.
const LoggerPtr& NullLogger() {
  static const auto* logger = new LoggerPtr(NullLicenseLogger::Instance());  // lives until exit
  return *logger;
}

void LogFailedConsume(const MeterConsumeResult& result) {
  MeterManager::Logger()->Log(LicenseLogLevel::Warning,
                              "MeterManager.ConsumeAsync failed: {0} ({1})",
                              {result.Message, result.ErrorCode});
}

}  // namespace

void MeterManager::SetLogger(const LoggerPtr& logger) {
  LoggerHolder().Store(logger ? logger : NullLogger());
}

HeldLogger MeterManager::Logger() {
  return HeldLogger(LoggerHolder());
}

std::string MeterManager::TryGetHardwareId() {
  return detail::CachedHardwareId();
}

std::string MeterManager::CreateOperationId() {
  return Guid::NewRandom().ToString();
}

MeterConsumeResult MeterManager::ConsumeWithRetryCore(
    const std::string& accountKey, std::optional<std::string> featureName,
    std::optional<std::string> operationId, int quantity, int attempts,
    std::optional<std::chrono::milliseconds> baseDelay, std::optional<std::string> hardwareId,
    const std::stop_token& cancel, ConsumeShortcut* shortcut) {
  const int allowed = std::max(attempts, 1);
  const auto delay = baseDelay.value_or(kDefaultBaseDelay);
  if (!hardwareId) hardwareId = TryGetHardwareId();
  for (int attempt = 1;; ++attempt) {
    auto result =
        ConsumeCore(accountKey, featureName, quantity, operationId, hardwareId, cancel, shortcut);
    if (result.Success || !result.IsRetryable() || attempt >= allowed) return result;
    Logger()->Log(LicenseLogLevel::Warning,
                  "MeterManager.ConsumeWithRetryAsync: attempt {0}/{1} failed with {2}; "
                  "re-sending the same operation id.",
                  {attempt, allowed, result.ErrorCode});
    detail::WaitBeforeRetry(delay * attempt, cancel);
  }
}

MeterConsumeResult MeterManager::ReadConsumeAnswer(int status, std::string_view text) {
  // An error status may still carry the outcome (402 with the balance left, for example).
  auto envelope = TryDeserialize<ConsumePayload>(text);
  if (envelope && envelope->Data) {
    ConsumePayload& payload = *envelope->Data;
    MeterConsumeResult result;
    result.Success = payload.Success;
    result.ErrorCode = payload.ErrorCode;
    result.Balance = payload.Balance;
    result.CostApplied = payload.CostApplied;
    result.IdempotentReplay = payload.IdempotentReplay;
    result.MeteringMode = payload.MeteringMode.value_or("");
    if (payload.Message)
      result.Message = std::move(payload.Message);
    else if (envelope->Message)
      result.Message = std::move(envelope->Message);
    else
      result.Message = DescribeErrorCode(payload.ErrorCode);
    if (!result.Success) LogFailedConsume(result);
    return result;
  }
  if (status >= 200 && status <= 299)
    return MeterConsumeResult::Failed("InvalidResponse",
                                      "The server returned an unexpected consume response.");
  auto code = MapStatusToErrorCode(status, text);
  auto message = FriendlyMessage(status, text, code);
  return MeterConsumeResult::Failed(std::move(code), std::move(message));
}

MeterConsumeResult MeterManager::ConsumeCore(
    const std::string& accountKey, const std::optional<std::string>& featureName, int quantity,
    const std::optional<std::string>& operationId, std::optional<std::string> hardwareId,
    const std::stop_token& cancel, ConsumeShortcut* shortcut) {
  if (IsNullOrWhiteSpace(accountKey))
    return MeterConsumeResult::Failed("InvalidLicense",
                                      "A license key is required to consume the meter.");
  if (!featureName || IsNullOrWhiteSpace(*featureName))
    return MeterConsumeResult::Failed("InvalidRequest",
                                      "A feature name is required to consume the meter.");
  if (quantity <= 0)
    return MeterConsumeResult::Failed("InvalidRequest", "Quantity must be greater than zero.");
  if (!operationId || IsNullOrWhiteSpace(*operationId))
    return MeterConsumeResult::Failed(
        "MissingOperationId",
        "An operation id (idempotency key) is required for meter consume. Use "
        "MeterManager.CreateOperationId() and reuse it when retrying the same operation.");

  MeterConsumeRequest request;
  request.LicenseKey = accountKey;
  request.FeatureName = *featureName;
  request.IdempotencyKey = Trim(*operationId);
  request.Quantity = quantity;
  request.HardwareId = hardwareId ? std::move(*hardwareId) : TryGetHardwareId();

  const auto logger = Logger();
  if (!IsNullLogger(*logger))
    logger->Log(LicenseLogLevel::Debug,
                "MeterManager.ConsumeAsync: license={0} feature={1} qty={2}",
                {SdkHttpHelper::MaskKey(accountKey), *featureName, quantity});
  if (shortcut) shortcut->Taken.reset();  // an earlier attempt's text is not this one's
  try {
    const std::string url = SdkConfiguration::ServerBaseEndpoint() + kConsumePath;
    const auto answer =
        detail::SendServiceRequest("POST", url, {}, SdkJson::Serialize(request), cancel);

    if (shortcut) {
      if (auto taken = shortcut->Read(answer.Status, answer.Text)) {
        MeterConsumeResult result;
        result.Success = taken->Success;
        result.ErrorCode = std::move(taken->ErrorCode);
        result.Message = std::move(taken->Message);
        if (!result.Success && taken->FromPayload) LogFailedConsume(result);
        shortcut->Taken = std::move(taken->Reply);
        return result;
      }
    }
    return ReadConsumeAnswer(answer.Status, answer.Text);
  } catch (...) {
    auto failed = MeterConsumeResult::Failed(
        "NetworkError",
        "Could not reach the licensing server to consume the meter. Retry with the same operation "
        "id.");
    failed.Detail = detail::LogRequestFailure(*logger, "MeterManager.ConsumeAsync", accountKey);
    return failed;
  }
}

}  // namespace quenvira
