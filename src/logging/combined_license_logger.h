#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "logging/license_logger.h"

namespace quenvira {

// The default logger of a client: messages at or above the file threshold go to the day's log
// file, and those also at or above the upload threshold are sent to the service in the background.
class CombinedLicenseLogger : public ILicenseLogger,
                              public std::enable_shared_from_this<CombinedLicenseLogger> {
 public:
  // Resolves the logs folder now (it may be created); opens nothing. `accountKey` is the key of
  // the client that owns this logger: uploads name it, masked.
  CombinedLicenseLogger(LicenseLogLevel fileThreshold = LicenseLogLevel::Debug,
                        LicenseLogLevel uploadThreshold = LicenseLogLevel::Error,
                        std::optional<std::string> applicationName = std::nullopt,
                        std::optional<std::string> accountKey = std::nullopt);

  void Log(LicenseLogLevel level, std::optional<std::string_view> message,
           const std::exception* failure) override;
  void Log(LicenseLogLevel level, std::optional<std::string_view> messageTemplate,
           std::span<const LogArg> args) override;
  using ILicenseLogger::Log;

  // Appends the message's line or lines, whatever the thresholds; every failure is swallowed.
  void WriteToFile(LicenseLogLevel level, std::optional<std::string_view> message,
                   const std::exception* failure);
  // Starts the upload of one message and returns without waiting for its answer.
  void SendToServerAsync(LicenseLogLevel level, std::optional<std::string_view> message,
                         const std::exception* failure);

  // Empty when the file log is off: no folder of the user's own could be found for it.
  const std::filesystem::path& LogFilePath() const { return logFilePath_; }

 private:
  std::filesystem::path logFilePath_;
  std::optional<std::string> applicationName_;
  std::optional<std::string> accountKey_;
  std::mutex writeLock_;
  LicenseLogLevel fileThreshold_;
  LicenseLogLevel uploadThreshold_;
};

namespace detail {
// Tests: what the file log does instead of sleeping before it tries a held file again; nullptr
// gives back the sleep.
void SetCollisionWaitForTesting(void (*wait)(std::chrono::microseconds));
}  // namespace detail

}  // namespace quenvira
