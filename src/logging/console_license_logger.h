#pragma once

#include "logging/license_logger.h"

namespace quenvira {

// Writes messages at or above its minimum level to standard output, one whole line per write.
class ConsoleLicenseLogger : public ILicenseLogger {
 public:
  explicit ConsoleLicenseLogger(LicenseLogLevel minimumLevel = LicenseLogLevel::Information);

  // Lines are lost when there is no standard output or its reader has gone; any other write
  // failure throws std::system_error.
  void Log(LicenseLogLevel level, std::optional<std::string_view> message,
           const std::exception* failure) override;
  // Below the minimum level the template is not filled.
  void Log(LicenseLogLevel level, std::optional<std::string_view> messageTemplate,
           std::span<const LogArg> args) override;
  using ILicenseLogger::Log;

 private:
  const LicenseLogLevel minimumLevel_;
};

}  // namespace quenvira
