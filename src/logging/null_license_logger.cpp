#include "logging/null_license_logger.h"

namespace quenvira {

const std::shared_ptr<NullLicenseLogger>& NullLicenseLogger::Instance() {
  static const auto* instance =
      new std::shared_ptr<NullLicenseLogger>(std::make_shared<NullLicenseLogger>());
  return *instance;
}

void NullLicenseLogger::Log(LicenseLogLevel, std::optional<std::string_view>,
                            const std::exception*) {}

void NullLicenseLogger::Log(LicenseLogLevel, std::optional<std::string_view>,
                            std::span<const LogArg>) {}

}  // namespace quenvira
