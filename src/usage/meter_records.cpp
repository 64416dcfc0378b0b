#include "usage/meter_records.h"

#include <array>

#include "core/utf8.h"

namespace quenvira {

MeterConsumeResult MeterConsumeResult::Failed(std::string code, std::string message) {
  MeterConsumeResult result;
  result.ErrorCode = std::move(code);
  result.Message = std::move(message);
  return result;
}

bool MeterConsumeResult::IsRetryableCode(std::string_view code) {
  static constexpr std::array<std::string_view, 4> RetryableCodes = {
      "NetworkError", "ConcurrencyConflict", "ServerError", "InternalError"};
  for (auto retryable : RetryableCodes)
    if (EqualsIgnoreCase(code, retryable)) return true;
  return false;
}

bool MeterConsumeResult::IsRetryable() const {
  return !Success && ErrorCode && IsRetryableCode(*ErrorCode);
}

MeterBalanceResult MeterBalanceResult::Failed(std::string code, std::string message) {
  MeterBalanceResult result;
  result.ErrorCode = std::move(code);
  result.Message = std::move(message);
  return result;
}

}  // namespace quenvira
