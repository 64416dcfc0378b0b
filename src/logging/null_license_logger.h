#pragma once

#include <memory>

#include "logging/license_logger.h"

namespace quenvira {

// Drops every message. It has no state, so one shared instance serves every user.
class NullLicenseLogger : public ILicenseLogger {
 public:
  // Created on first use and never destroyed, so it outlives every static that holds it.
  static const std::shared_ptr<NullLicenseLogger>& Instance();

  void Log(LicenseLogLevel level, std::optional<std::string_view> message,
           const std::exception* failure) override;
  void Log(LicenseLogLevel level, std::optional<std::string_view> messageTemplate,
           std::span<const LogArg> args) override;
  using ILicenseLogger::Log;
};

// Whether `logger` is the one that drops everything, so that a caller can skip preparing a message.
inline bool IsNullLogger(const ILicenseLogger& logger) {
  return &logger == NullLicenseLogger::Instance().get();
}

}  // namespace quenvira
