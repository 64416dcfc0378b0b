#include "logging/combined_license_logger.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "client/sdk_folders.h"
#include "core/date_time.h"
#include "logging/license_log_message_formatter.h"
#include "logging/log_line.h"
#include "platform/files.h"
#include "platform/private_files.h"

namespace quenvira {
namespace {

// Another logger's append (another client, another process) holds the file only as long as one
// append takes: a few tries within a few milliseconds ride that out, so that only a real hold
// loses the line. The waits double from the first; no wait starts past the budget, which a
// coarse system sleep may reach after one.
constexpr std::chrono::microseconds kFirstCollisionWait{50};
constexpr int kCollisionRetries = 7;  // 6.35 ms of waits at most
constexpr std::chrono::milliseconds kCollisionBudget{5};

std::atomic<void (*)(std::chrono::microseconds)> g_collisionWait{nullptr};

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
    // A test's wait replaces the clock too: the budget then counts the waits it was asked for, so
    // a loaded machine cannot change how many tries are made.
    auto* const testWait = g_collisionWait.load(std::memory_order_acquire);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::microseconds waited{0};
    auto wait = kFirstCollisionWait;
    for (int retry = 0; platform::AppendExclusive(logFilePath_, text, "\xEF\xBB\xBF") ==
                        platform::AppendOutcome::Held;
         ++retry, wait *= 2) {
      const auto spent = testWait ? std::chrono::steady_clock::duration(waited)
                                  : std::chrono::steady_clock::now() - start;
      if (retry == kCollisionRetries || spent >= kCollisionBudget)
        return;  // held for real: the message is lost
      if (testWait)
        testWait(wait);
      else
        std::this_thread::sleep_for(wait);
      waited += wait;
    }
  } catch (...) {
    // A message that cannot be written is lost; logging never breaks its caller.
  }
}

namespace detail {
void SetCollisionWaitForTesting(void (*wait)(std::chrono::microseconds)) {
  g_collisionWait.store(wait, std::memory_order_release);
}
}  // namespace detail

}  // namespace quenvira
