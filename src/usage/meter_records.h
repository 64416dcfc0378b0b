#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/date_time.h"
#include "core/decimal.h"
#include "core/guid.h"
#include "transport/sdk_json.h"

namespace quenvira {

// The body of a consume request; every member is written, ActivationId always as null.
struct MeterConsumeRequest {
  std::string LicenseKey;
  std::string FeatureName;
  std::string IdempotencyKey;
  std::int32_t Quantity = 0;
  std::string HardwareId;
  std::optional<std::string> ActivationId;
};

// The payload of a consume answer.
struct ConsumePayload {
  bool Success = false;
  std::optional<std::string> Message;
  std::optional<std::string> ErrorCode;
  Decimal Balance;
  std::optional<std::string> MeteringMode;
  Decimal CostApplied;
  bool IdempotentReplay = false;
};

struct MeterConsumeResult {
  bool Success = false;
  std::optional<std::string> ErrorCode;
  std::optional<std::string> Message;
  Decimal Balance;
  std::string MeteringMode;
  Decimal CostApplied;
  bool IdempotentReplay = false;
  // For a "NetworkError": the cause the transport saw, one line (keys and user-info masked).
  std::optional<std::string> Detail;

  static MeterConsumeResult Failed(std::string code, std::string message);
  // One of RetryableCodes, compared without regard to letter case.
  bool IsRetryable() const;
  static bool IsRetryableCode(std::string_view code);
};

// The payload of a balance answer.
struct BalancePayload {
  Guid LicenseId;
  std::optional<std::string> LicenseKey;
  std::optional<std::string> MeteringMode;
  Decimal Balance;
  std::optional<Decimal> LowBalanceThreshold;
  std::optional<std::string> BalanceUnitLabel;
  std::optional<std::string> PlanName;
  std::optional<Decimal> AllowanceAmount;
  std::optional<std::string> AllowancePeriod;
  std::optional<Decimal> AllowanceUsed;
  std::optional<Decimal> AllowanceRemaining;
  std::optional<DateTime> PeriodStart;
  std::optional<DateTime> NextRenewalAt;
};

// Turns a 2xx answer's text straight into the caller's final text, kept where `Into` points (the
// caller's business), or declines (false) what it does not take, which is then read the usual
// way. A call whose answer it took returns a bare success and sets Taken.
struct AnswerShortcut {
  bool (*Read)(std::string_view text, void* into) noexcept = nullptr;
  void* Into = nullptr;
  bool Taken = false;
};

// What a consume shortcut takes from an answer: the caller's final text, and the outcome that the
// retries and the log go by. It takes only outcomes that are not retried.
struct ConsumeTaken {
  std::string Reply;
  bool Success = false;
  std::optional<std::string> ErrorCode;
  std::optional<std::string> Message;
  bool FromPayload = false;  // a payload's failure is logged, the error shape's is not
};

// Turns a consume answer (any status) straight into the caller's final text, or declines (none);
// a declined answer is read the usual way. A call whose answer it took returns the outcome alone
// (the other fields at their defaults) and leaves the text in Taken.
struct ConsumeShortcut {
  std::optional<ConsumeTaken> (*Read)(int status, std::string_view text) = nullptr;
  std::optional<std::string> Taken;
};

struct MeterBalanceResult {
  bool Success = false;
  std::optional<std::string> ErrorCode;
  std::optional<std::string> Message;
  Guid LicenseId;
  std::string LicenseKey;
  std::string MeteringMode;
  Decimal Balance;
  std::optional<Decimal> LowBalanceThreshold;
  std::optional<std::string> BalanceUnitLabel;
  std::optional<std::string> PlanName;
  std::optional<Decimal> AllowanceAmount;
  std::optional<std::string> AllowancePeriod;
  std::optional<Decimal> AllowanceUsed;
  std::optional<Decimal> AllowanceRemaining;
  std::optional<DateTime> PeriodStart;
  std::optional<DateTime> NextRenewalAt;
  // For a "NetworkError": the cause the transport saw, one line (keys and user-info masked).
  std::optional<std::string> Detail;

  static MeterBalanceResult Failed(std::string code, std::string message);
  // At or below the threshold, compared exactly; false without a threshold, whatever Success says.
  bool IsLowBalance() const { return LowBalanceThreshold && Balance <= *LowBalanceThreshold; }
};

template <>
struct JsonRecord<MeterConsumeRequest> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"licenseKey", &MeterConsumeRequest::LicenseKey},
                      JsonField{"featureName", &MeterConsumeRequest::FeatureName},
                      JsonField{"idempotencyKey", &MeterConsumeRequest::IdempotencyKey},
                      JsonField{"quantity", &MeterConsumeRequest::Quantity},
                      JsonField{"hardwareId", &MeterConsumeRequest::HardwareId},
                      JsonField{"activationId", &MeterConsumeRequest::ActivationId});
};

template <>
struct JsonRecord<ConsumePayload> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"Success", &ConsumePayload::Success},
                      JsonField{"Message", &ConsumePayload::Message},
                      JsonField{"ErrorCode", &ConsumePayload::ErrorCode},
                      JsonField{"Balance", &ConsumePayload::Balance},
                      JsonField{"MeteringMode", &ConsumePayload::MeteringMode},
                      JsonField{"CostApplied", &ConsumePayload::CostApplied},
                      JsonField{"IdempotentReplay", &ConsumePayload::IdempotentReplay});
};

template <>
struct JsonRecord<BalancePayload> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"LicenseId", &BalancePayload::LicenseId},
                      JsonField{"LicenseKey", &BalancePayload::LicenseKey},
                      JsonField{"MeteringMode", &BalancePayload::MeteringMode},
                      JsonField{"Balance", &BalancePayload::Balance},
                      JsonField{"LowBalanceThreshold", &BalancePayload::LowBalanceThreshold},
                      JsonField{"BalanceUnitLabel", &BalancePayload::BalanceUnitLabel},
                      JsonField{"PlanName", &BalancePayload::PlanName},
                      JsonField{"AllowanceAmount", &BalancePayload::AllowanceAmount},
                      JsonField{"AllowancePeriod", &BalancePayload::AllowancePeriod},
                      JsonField{"AllowanceUsed", &BalancePayload::AllowanceUsed},
                      JsonField{"AllowanceRemaining", &BalancePayload::AllowanceRemaining},
                      JsonField{"PeriodStart", &BalancePayload::PeriodStart},
                      JsonField{"NextRenewalAt", &BalancePayload::NextRenewalAt});
};

}  // namespace quenvira
