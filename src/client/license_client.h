#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "client/license_client_options.h"
#include "core/date_time.h"
#include "logging/license_logger.h"
#include "usage/meter_records.h"
#include "usage/usage_records.h"

namespace quenvira {

namespace detail {
class Outbox;
struct OutboxStatus;
class RepeatedRequest;
}  // namespace detail

// The outcome of queuing events in the durable outbox.
struct OutboxEnqueueResult {
  bool Success = false;
  std::optional<std::string> ErrorCode;
  std::optional<std::string> Message;
  std::int64_t Queued = 0;   // events written by this call
  std::int64_t Pending = 0;  // events pending in the outbox after it
};

// The object behind a client handle. Construction only picks or builds the logger; the first
// service operation configures the process (API key, endpoint) for this client.
//
// Each service operation comes in two forms: the plain one runs on the calling thread (the C
// interface uses it, since it blocks that thread anyway), the Async one runs on the worker pool.
class LicenseClient : public std::enable_shared_from_this<LicenseClient> {
 public:
  explicit LicenseClient(std::shared_ptr<LicenseClientOptions> options);

  UsageReportResult ReportUsage(std::vector<UsageEvent> events, std::stop_token cancel = {});
  // The same report streamed (UsageReportManager's streamed Report).
  UsageReportResult ReportUsage(UsageEventSource& events, UsageVerdictSink& verdicts,
                                std::stop_token cancel = {});
  std::future<UsageReportResult> ReportUsageAsync(std::vector<UsageEvent> events,
                                                  std::stop_token cancel = {});

  LicenseUsageResult GetUsage(std::optional<DateTime> from, std::optional<DateTime> to,
                              std::stop_token cancel = {});
  std::future<LicenseUsageResult> GetUsageAsync(std::optional<DateTime> from,
                                                std::optional<DateTime> to,
                                                std::stop_token cancel = {});

  // With a shortcut, a usable answer may be taken by it (see ConsumeShortcut).
  MeterConsumeResult ConsumeMeterWithRetry(
      std::optional<std::string> featureName, std::optional<std::string> operationId,
      int quantity = 1, int attempts = 3,
      std::optional<std::chrono::milliseconds> baseDelay = std::nullopt,
      std::stop_token cancel = {}, ConsumeShortcut* shortcut = nullptr);
  std::future<MeterConsumeResult> ConsumeMeterWithRetryAsync(
      std::optional<std::string> featureName, std::optional<std::string> operationId,
      int quantity = 1, int attempts = 3,
      std::optional<std::chrono::milliseconds> baseDelay = std::nullopt,
      std::stop_token cancel = {});

  // With a shortcut, a usable answer may be taken by it (see AnswerShortcut).
  MeterBalanceResult GetBalance(std::stop_token cancel = {}, AnswerShortcut* shortcut = nullptr);
  std::future<MeterBalanceResult> GetBalanceAsync(std::stop_token cancel = {});

  // The durable outbox of this client's endpoint and account key (license_client_outbox.cpp).
  // Enqueue writes the events to disk before it returns and never waits for the network.
  OutboxEnqueueResult EnqueueUsage(const std::vector<UsageEvent>& events);
  // None when the account key is blank; otherwise the outbox's state (nothing is created).
  std::optional<detail::OutboxStatus> GetOutboxStatus() const;
  std::int64_t OutboxMaxBytes() const;
  // Sends what is pending now; the pending events once none is left or the timeout passed. None
  // when the account key is blank.
  std::optional<std::int64_t> FlushOutbox(std::chrono::milliseconds timeout);
  // Starts sending what an earlier run left in this client's outbox. Never fails.
  void StartOutboxIfPending() noexcept;

  // Ends the client; never fails and may be called more than once. Nothing shared is released.
  void Dispose() noexcept;
  std::future<void> DisposeAsync();

  void EnsureMeterConfigured();
  void ConfigureSdk();
  static std::string ResolveServerEndpoint(std::optional<std::string_view> preferred,
                                           std::optional<std::string_view> current);
  // LicensingSecrets:ApiKey, else LicensingSettings:ApiKey, from the settings files; never fails.
  static std::optional<std::string> TryReadDefaultSettingsFile();
  // The process-wide API key when it is not blank.
  static std::optional<std::string> TryGetLoadedApiKey();

  const LoggerPtr& Logger() const { return logger_; }
  const LicenseClientOptions& Options() const { return *options_; }
  bool IsConfigured() const { return configured_.load(); }
  std::optional<std::string> ApiKey() const;

 private:
  // The account key when usable (the options' own: no copy per call); null means the operation
  // answers its own failure at once.
  const std::string* UsableAccountKey() const;
  // A report's checks and scopes around `send(key)`.
  template <class Send>
  UsageReportResult Report(Send&& send);
  // The outbox of this client's endpoint (as resolved now) and account key; none without a
  // per-user data folder.
  std::shared_ptr<detail::Outbox> OutboxOf(const std::string& accountKey) const;
  void WarnOfPlainHttp() const noexcept;
  // One Warning when this configuration replaces another client's endpoint or API key.
  void WarnOfReplacedConfiguration(const std::string& endpoint, const std::string& apiKey) noexcept;

  // Tells this client's configuration apart from another's (pointers may be reused).
  const std::uint64_t serial_;
  std::shared_ptr<LicenseClientOptions> options_;
  LoggerPtr logger_;
  // The balance request, built once per endpoint and key rather than per call.
  std::shared_ptr<detail::RepeatedRequest> balanceRequest_;
  mutable std::mutex apiKeyLock_;
  std::optional<std::string> apiKey_;
  std::atomic<bool> configured_{false};
};

}  // namespace quenvira
