#include "usage/service_failures.h"

#include <exception>

#include "core/errors.h"
#include "transport/network_detail.h"

namespace quenvira::detail {

std::string SharedStatusErrorCode(int status) {
  switch (status) {
    case 401:
      return "Unauthorized";
    case 403:
      return "AccessDenied";
    case 404:
      return "NotFound";
    case 408:
      return "NetworkError";
    default:
      return status < 500 ? "RequestFailed" : "ServerError";
  }
}

std::string LogRequestFailure(ILicenseLogger& logger, std::string_view operation,
                              std::string_view accountKey) {
  const std::string messageTemplate = std::string(operation) + " error: {0}";
  try {
    throw;
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const std::exception& failure) {
    logger.Log(LicenseLogLevel::Error, messageTemplate, {DescribeFailure(failure)});
  } catch (...) {
    logger.Log(LicenseLogLevel::Error, messageTemplate, {"unknown failure"});
  }
  return CurrentFailureDetail({accountKey});
}

}  // namespace quenvira::detail
