#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logging/license_log_message_formatter.h"
#include "logging/license_logger.h"

namespace quenvira::test {

// Keeps every message it is given, filled, with the failure's description when there is one.
class RecordingLogger : public ILicenseLogger {
 public:
  struct Entry {
    LicenseLogLevel Level;
    std::string Message;
    std::string Failure;
  };

  void Log(LicenseLogLevel level, std::optional<std::string_view> message,
           const std::exception* failure) override {
    std::lock_guard guard(lock_);
    entries_.push_back({level, std::string(message.value_or("")),
                        failure ? DescribeFailure(*failure) : std::string()});
  }
  void Log(LicenseLogLevel level, std::optional<std::string_view> messageTemplate,
           std::span<const LogArg> args) override {
    Log(level,
        std::optional<std::string_view>(LicenseLogMessageFormatter::Format(messageTemplate, args)),
        nullptr);
  }
  using ILicenseLogger::Log;

  std::vector<Entry> Entries() const {
    std::lock_guard guard(lock_);
    return entries_;
  }
  bool Has(LicenseLogLevel level, const std::string& message) const {
    for (const auto& e : Entries())
      if (e.Level == level && e.Message == message) return true;
    return false;
  }
  bool Contains(const std::string& fragment) const {
    for (const auto& e : Entries())
      if (e.Message.find(fragment) != std::string::npos ||
          e.Failure.find(fragment) != std::string::npos)
        return true;
    return false;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace quenvira::test
