#include "usage/usage_records.h"

namespace quenvira {

UsageReportResult UsageReportResult::Failed(std::string code, std::string message) {
  UsageReportResult result;
  result.ErrorCode = std::move(code);
  result.Message = std::move(message);
  return result;
}

bool UsageReportResult::IsRetryable() const {
  if (Success || !ErrorCode) return false;
  return *ErrorCode == "NetworkError" || *ErrorCode == "ServerError" || *ErrorCode == "RateLimited";
}

LicenseUsageResult LicenseUsageResult::Failed(std::string code, std::string message) {
  LicenseUsageResult result;
  result.ErrorCode = std::move(code);
  result.Message = std::move(message);
  return result;
}

}  // namespace quenvira
