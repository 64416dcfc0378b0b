// Usage reports: the events sent in chunks, each chunk re-sent with the same event ids while its
// failure passes.
#include "usage/usage_report_manager.h"

#include <algorithm>
#include <cstring>

#include "client/sdk_configuration.h"
#include "core/errors.h"
#include "core/shared_holder.h"
#include "core/utf8.h"
#include "logging/null_license_logger.h"
#include "platform/device_identifier.h"
#include "transport/sdk_http_helper.h"
#include "transport/service_request.h"
#include "usage/retry_delay.h"
#include "usage/service_failures.h"

namespace quenvira {
namespace {

constexpr char kEventsPath[] = "/usage/v1/app/events";
constexpr char kReportNetworkMessage[] =
    "Could not reach the licensing server to report usage. Send the same reports again.";

detail::SharedHolder<ILicenseLogger>& LoggerHolder() {
  static auto* holder = new detail::SharedHolder<ILicenseLogger>();  // lives until process end
  return *holder;
}

// `text` is `word`: a comparison of known length, which the compiler writes out.
template <std::size_t N>
bool Is(const std::string& text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

// Adds one chunk's verdicts to the report's counts: from their statuses, not the answer's counts.
void CountVerdicts(const std::vector<UsageEventResult>& verdicts, UsageReportResult& result) {
  for (const auto& item : verdicts) {
    if (Is(item.Status, "accepted"))
      ++result.Accepted;
    else if (Is(item.Status, "duplicate"))
      ++result.Duplicates;
    else if (Is(item.Status, "quarantined"))
      ++result.Quarantined;
    else if (Is(item.Status, "rejected"))
      ++result.Rejected;
  }
}

// The caller's vector, a chunk at a time, in place.
class VectorSource final : public UsageEventSource {
 public:
  explicit VectorSource(const std::vector<UsageEvent>& events) : events_(events) {}
  std::size_t Count() const override { return events_.size(); }
  std::span<const UsageEvent> Next(std::size_t most) override {
    const auto chunk = std::span(events_).subspan(next_, std::min(most, events_.size() - next_));
    next_ += chunk.size();
    return chunk;
  }

 private:
  const std::vector<UsageEvent>& events_;
  std::size_t next_ = 0;
};

// Every verdict into one vector.
class VectorSink final : public UsageVerdictSink {
 public:
  explicit VectorSink(std::size_t expected) { results_.reserve(expected); }
  void Take(std::vector<UsageEventResult>& verdicts) override {
    for (auto& item : verdicts)
      results_.push_back(std::move(item));
  }
  std::vector<UsageEventResult> results_;
};

// The null logger as the holder's type, made once: a conversion per call would write its count.
const LoggerPtr& NullLogger() {
  static const auto* logger = new LoggerPtr(NullLicenseLogger::Instance());  // lives until exit
  return *logger;
}

}  // namespace

void UsageReportManager::SetLogger(const LoggerPtr& logger) {
  LoggerHolder().Store(logger ? logger : NullLogger());
}

HeldLogger UsageReportManager::Logger() {
  return HeldLogger(LoggerHolder());
}

UsageReportResult UsageReportManager::Report(const std::string& accountKey,
                                             const std::vector<UsageEvent>& events,
                                             int attemptsPerChunk, const std::stop_token& cancel) {
  VectorSource source(events);
  VectorSink sink(events.size());
  UsageReportResult result = Report(accountKey, source, sink, attemptsPerChunk, cancel);
  result.Results = std::move(sink.results_);
  return result;
}

UsageReportResult UsageReportManager::Report(const std::string& accountKey,
                                             UsageEventSource& events, UsageVerdictSink& verdicts,
                                             int attemptsPerChunk, const std::stop_token& cancel) {
  if (IsNullOrWhiteSpace(accountKey))
    return UsageReportResult::Failed("InvalidLicense",
                                     "A license key is required to report usage.");
  if (events.Count() == 0)
    return UsageReportResult::Failed("InvalidBatch", "There is no usage to report.");

  const int attempts = std::max(attemptsPerChunk, 1);
  UsageReportResult batch;
  bool anyVerdicts = false;
  for (std::span<const UsageEvent> chunk = events.Next(kChunkSize); !chunk.empty();
       chunk = events.Next(kChunkSize)) {
    auto result = SendWithRetry(accountKey, chunk, attempts, cancel);
    if (!result.Success) {
      if (!anyVerdicts) return result;
      // What earlier chunks got counted stays visible to the caller.
      batch.ErrorCode = std::move(result.ErrorCode);
      batch.Message = std::move(result.Message);
      batch.Detail = std::move(result.Detail);
      return batch;
    }
    anyVerdicts = anyVerdicts || !result.Results.empty();
    CountVerdicts(result.Results, batch);
    verdicts.Take(result.Results);
  }
  batch.Success = true;
  return batch;
}

UsageReportResult UsageReportManager::SendWithRetry(const std::string& accountKey,
                                                    std::span<const UsageEvent> chunk, int attempts,
                                                    const std::stop_token& cancel) {
  for (int attempt = 1;; ++attempt) {
    auto result = Send(accountKey, chunk, cancel);
    if (result.Success || !result.IsRetryable() || attempt >= attempts) return result;
    Logger()->Log(LicenseLogLevel::Warning,
                  "UsageReportManager: attempt {0}/{1} failed with {2}; re-sending the same "
                  "event ids.",
                  {attempt, attempts, result.ErrorCode});
    detail::WaitBeforeRetry(std::chrono::milliseconds(500) * attempt, cancel);
  }
}

UsageReportResult UsageReportManager::Send(const std::string& accountKey,
                                           std::span<const UsageEvent> chunk,
                                           const std::stop_token& cancel) {
  return SendBody(std::nullopt, accountKey, RequestBody(chunk), chunk.size(), *Logger(), cancel)
      .Result;
}

UsageSendOutcome UsageReportManager::SendBody(const std::optional<std::string>& baseEndpoint,
                                              const std::string& accountKey, std::string body,
                                              std::size_t itemCount, ILicenseLogger& logger,
                                              const std::stop_token& cancel,
                                              std::optional<std::string_view> apiKey) {
  if (!IsNullLogger(logger))
    logger.Log(LicenseLogLevel::Debug, "UsageReportManager.ReportAsync: license={0} items={1}",
               {SdkHttpHelper::MaskKey(accountKey), itemCount});
  UsageSendOutcome outcome;
  try {
    const std::string url =
        (baseEndpoint ? *baseEndpoint : SdkConfiguration::ServerBaseEndpoint()) + kEventsPath;
    detail::HttpHeaders headers{{"X-License-Key", Trim(accountKey)}};
    const std::string hardwareId = detail::CachedHardwareId();
    if (!hardwareId.empty()) headers.emplace_back("X-Hardware-Id", hardwareId);
    const auto answer =
        detail::SendServiceRequest("POST", url, headers, std::move(body), cancel, apiKey);
    outcome.Status = answer.Status;
    for (const auto& [name, value] : answer.Headers)
      if (EqualsIgnoreCase(name, "Retry-After")) outcome.RetryAfter = value;
    outcome.Result = ReadReportAnswer(answer.Status, answer.Text);
    if (answer.Status < 200 || answer.Status > 299)
      logger.Log(LicenseLogLevel::Warning, "UsageReportManager.ReportAsync failed: {0} ({1})",
                 {outcome.Result.Message, outcome.Result.ErrorCode});
    return outcome;
  } catch (const OperationCanceledError&) {
    throw;
  } catch (...) {
    outcome.Status = 0;
    outcome.RetryAfter.reset();
    outcome.Result = UsageReportResult::Failed("NetworkError", kReportNetworkMessage);
    outcome.Result.Detail =
        detail::LogRequestFailure(logger, "UsageReportManager.ReportAsync", accountKey);
  }
  return outcome;
}

}  // namespace quenvira
