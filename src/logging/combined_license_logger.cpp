#include "logging/combined_license_logger.h"

#include <system_error>

#include "client/sdk_folders.h"
#include "core/date_time.h"
#include "logging/license_log_message_formatter.h"
#include "logging/log_line.h"
#include "platform/files.h"
#include "platform/private_files.h"

namespace quenvira {
namespace {

// None when there is no folder the logger may write to.
std::filesystem::path LogFileIn(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  return folder / ("quenvira-" + FormatFileDay(DateTime::UtcNow()) + ".log");
}

}  // namespace

CombinedLicenseLogger::CombinedLicenseLogger(LicenseLogLevel fileThreshold,
                                             LicenseLogLevel uploadThreshold,
                                             std::optional<std::string> applicationName,
                                             std::optional<std::string> accountKey)
    : logFilePath_(LogFileIn(SdkFolders::LogsFolder())),
      applicationName_(std::move(applicationName)),
      accountKey_(std::move(accountKey)),
      fileThreshold_(fileThreshold),
      uploadThreshold_(uploadThreshold) {}

void CombinedLicenseLogger::Log(LicenseLogLevel level, std::optional<std::string_view> message,
                                const std::exception* failure) {
  if (level < fileThreshold_) return;
  WriteToFile(level, message, failure);
  if (level >= uploadThreshold_) SendToServerAsync(level, message, failure);
}

void CombinedLicenseLogger::Log(LicenseLogLevel level,
                                std::optional<std::string_view> messageTemplate,
                                std::span<const LogArg> args) {
  if (level < fileThreshold_) return;
  const std::string text = LicenseLogMessageFormatter::Format(messageTemplate, args);
  Log(level, std::optional<std::string_view>(text), nullptr);
}

void CombinedLicenseLogger::WriteToFile(LicenseLogLevel level,
                                        std::optional<std::string_view> message,
                                        const std::exception* failure) {
  if (logFilePath_.empty()) return;  // no folder of the user's own to write to
  try {
    // The text is made outside the lock; only folder creation and the append hold it.
    auto lines = detail::BuildLogLines(DateTime::UtcNow(), level, message, failure, "\r\n");
    std::string text = std::move(lines.MessageLine);
    if (lines.FailureLine) text += *lines.FailureLine;
    std::lock_guard guard(writeLock_);
    platform::CreatePrivateFolders(logFilePath_.parent_path());
    platform::AppendExclusive(logFilePath_, text, "\xEF\xBB\xBF");
  } catch (...) {
    // A message that cannot be written is lost; logging never breaks its caller.
  }
}

}  // namespace quenvira
