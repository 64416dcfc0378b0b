#include "usage/usage_report_manager.h"

#include <algorithm>
#include <cstring>

#include "client/sdk_configuration.h"
#include "core/errors.h"
#include "core/shared_holder.h"
#include "core/utf8.h"
#include "json/json_bulk_writer.h"
#include "logging/null_license_logger.h"
#include "platform/device_identifier.h"
#include "transport/api_envelope.h"
#include "transport/sdk_http_helper.h"
#include "transport/service_request.h"
#include "usage/retry_delay.h"
#include "usage/service_failures.h"

namespace quenvira {
namespace {

constexpr char kEventsPath[] = "/usage/v1/app/events";
constexpr char kUsagePath[] = "/usage/v1/app/usage";
constexpr char kReportNetworkMessage[] =
    "Could not reach the licensing server to report usage. Send the same reports again.";
constexpr char kUnexpectedUsage[] = "The server returned an unexpected usage response.";

detail::SharedHolder<ILicenseLogger>& LoggerHolder() {
  static auto* holder = new detail::SharedHolder<ILicenseLogger>();  // lives until process end
  return *holder;
}

// `text` is `word`: a comparison of known length, which the compiler writes out.
template <std::size_t N>
bool Is(const std::string& text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

void CountVerdicts(UsageReportResult& result) {
  result.Accepted = result.Duplicates = result.Quarantined = result.Rejected = 0;
  for (const auto& item : result.Results) {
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

std::optional<std::string> TopLevelErrorCode(std::string_view text) {
  if (IsNullOrWhiteSpace(text)) return std::nullopt;
  try {
    const JsonValue root = SdkJson::DeserializeElement(text);
    const JsonValue* code = root.Find("errorCode");
    if (code && code->IsString() && !IsNullOrWhiteSpace(code->Text())) return code->Text();
  } catch (...) {
    // Not JSON: no code from the body.
  }
  return std::nullopt;
}

// The null logger as the holder's type, made once: a conversion per call would write its count.
const LoggerPtr& NullLogger() {
  static const auto* logger = new LoggerPtr(NullLicenseLogger::Instance());  // lives until exit
  return *logger;
}

}  // namespace

void UsageReportManager::SetLogger(const LoggerPtr& logger) {
  LoggerHolder().Store(logger ? logger : NullLogger());
}

LoggerPtr UsageReportManager::Logger() {
  auto logger = LoggerHolder().Load();
  return logger ? logger : NullLicenseLogger::Instance();
}

DateTime UsageReportManager::ToUtc(const DateTime& value) {
  return value.ToUtc();
}

UsageReportEvent UsageReportManager::ToReportEvent(const UsageEvent& event) {
  UsageReportEvent sent;
  sent.EventId = Trim(event.EventId);
  sent.Meter = IsNullOrWhiteSpace(event.Meter) ? std::string("llm") : Trim(event.Meter);
  sent.Model = Trim(event.Model);
  sent.InputTokens = event.InputTokens;
  sent.OutputTokens = event.OutputTokens;
  sent.CachedInputTokens = event.CachedInputTokens;
  sent.CacheWriteTokens = event.CacheWriteTokens;
  sent.ReasoningTokens = event.ReasoningTokens;
  sent.Quantity = event.Quantity;
  if (event.OccurredAt) sent.OccurredAt = ToUtc(*event.OccurredAt);
  return sent;
}

UsageReportResult UsageReportManager::Report(const std::string& accountKey,
                                             const std::vector<UsageEvent>& events,
                                             int attemptsPerChunk, const std::stop_token& cancel) {
  if (IsNullOrWhiteSpace(accountKey))
    return UsageReportResult::Failed("InvalidLicense",
                                     "A license key is required to report usage.");
  if (events.empty())
    return UsageReportResult::Failed("InvalidBatch", "There is no usage to report.");

  const int attempts = std::max(attemptsPerChunk, 1);
  UsageReportResult batch;
  batch.Results.reserve(events.size());
  for (std::size_t start = 0; start < events.size(); start += kChunkSize) {
    const std::span<const UsageEvent> chunk =
        std::span(events).subspan(start, std::min(kChunkSize, events.size() - start));
    auto result = SendWithRetry(accountKey, chunk, attempts, cancel);
    if (!result.Success) {
      if (batch.Results.empty()) return result;
      // What earlier chunks got counted stays visible to the caller.
      batch.ErrorCode = std::move(result.ErrorCode);
      batch.Message = std::move(result.Message);
      CountVerdicts(batch);
      return batch;
    }
    for (auto& item : result.Results)
      batch.Results.push_back(std::move(item));
  }
  batch.Success = true;
  CountVerdicts(batch);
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

std::string UsageReportManager::RequestBody(std::span<const UsageEvent> chunk) {
  // The bytes SdkJson::Serialize(UsageReportRequest) gives for ToReportEvent's events, written
  // straight from the events: the trimmed texts are views, each event goes into room made once.
  constexpr std::size_t kEventRoom = 400;  // names, punctuation and six counts
  JsonBulkWriter w(64 + chunk.size() * 200);
  w.Raw("{\"events\":[");
  bool first = true;
  for (const auto& event : chunk) {
    const std::string_view eventId = TrimView(event.EventId);
    std::string_view meter = TrimView(event.Meter);
    if (meter.empty()) meter = "llm";
    const std::string_view model = TrimView(event.Model);
    const std::string date = event.OccurredAt ? FormatTrimmed(ToUtc(*event.OccurredAt)) : "";
    char* at = w.Room(kEventRoom + date.size() +
                      JsonStringRoom(eventId.size() + meter.size() + model.size()));
    if (!first) *at++ = ',';
    first = false;
    at = PutRaw(at, "{\"eventId\":");
    at = WriteJsonString(at, eventId);
    at = PutRaw(at, ",\"meter\":");
    at = WriteJsonString(at, meter);
    at = PutRaw(at, ",\"model\":");
    at = WriteJsonString(at, model);
    at = PutRaw(at, ",\"inputTokens\":");
    at = PutInt(at, event.InputTokens);
    at = PutRaw(at, ",\"outputTokens\":");
    at = PutInt(at, event.OutputTokens);
    at = PutRaw(at, ",\"cachedInputTokens\":");
    at = PutInt(at, event.CachedInputTokens);
    at = PutRaw(at, ",\"cacheWriteTokens\":");
    at = PutInt(at, event.CacheWriteTokens);
    at = PutRaw(at, ",\"reasoningTokens\":");
    at = PutInt(at, event.ReasoningTokens);
    at = PutRaw(at, ",\"quantity\":");
    at = PutInt(at, event.Quantity);
    at = PutRaw(at, ",\"occurredAt\":");
    if (event.OccurredAt) {
      *at++ = '"';
      at = PutRaw(at, date);
      *at++ = '"';
    } else {
      at = PutRaw(at, "null");
    }
    *at++ = '}';
    w.Commit(at);
  }
  w.Raw("]}");
  return w.Take();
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
                                              const std::stop_token& cancel) {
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
    const auto answer = detail::SendServiceRequest("POST", url, headers, std::move(body), cancel);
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
    detail::LogRequestFailure(logger, "UsageReportManager.ReportAsync");
  }
  outcome.Status = 0;
  outcome.RetryAfter.reset();
  outcome.Result = UsageReportResult::Failed("NetworkError", kReportNetworkMessage);
  return outcome;
}

UsageReportResult UsageReportManager::ReadReportAnswer(int status, std::string_view text) {
  if (status >= 200 && status <= 299) {
    // Read as RecordPayload would be, but straight into the verdicts the caller gets.
    auto envelope = TryDeserialize<RecordVerdicts>(text);
    if (!envelope || !envelope->Data)
      return UsageReportResult::Failed("InvalidResponse", kUnexpectedUsage);
    RecordVerdicts& payload = *envelope->Data;
    UsageReportResult result;
    result.Success = true;
    result.Accepted = payload.Accepted;
    result.Duplicates = payload.Duplicates;
    result.Quarantined = payload.Quarantined;
    result.Rejected = payload.Rejected;
    result.Results = std::move(payload.Results);
    return result;
  }
  auto code = UsageErrorCode(status, text);
  auto message = UsageErrorMessage(status, text, code);
  return UsageReportResult::Failed(std::move(code), std::move(message));
}

std::string UsageReportManager::UsageAddress(const std::string& baseEndpoint,
                                             std::optional<DateTime> from,
                                             std::optional<DateTime> to) {
  std::string url = baseEndpoint + kUsagePath;
  char separator = '?';
  const auto append = [&](const char* name, const DateTime& value) {
    url += separator;
    url += name;
    url += detail::EscapeDataString(FormatRoundTrip(ToUtc(value)));
    separator = '&';
  };
  if (from) append("from=", *from);
  if (to) append("to=", *to);
  return url;
}

UsageTotals UsageReportManager::ToTotals(const std::optional<TotalsPayload>& payload) {
  if (!payload) return {};
  return {payload->Meter,
          payload->Model,
          payload->EventCount,
          payload->InputTokens,
          payload->OutputTokens,
          payload->CachedInputTokens,
          payload->CacheWriteTokens,
          payload->ReasoningTokens,
          payload->Quantity};
}

LicenseUsageResult UsageReportManager::ReadUsageAnswer(int status, std::string_view text) {
  if (status >= 200 && status <= 299) {
    auto envelope = TryDeserialize<UsagePayload>(text);
    if (!envelope || !envelope->Data)
      return LicenseUsageResult::Failed("InvalidResponse", kUnexpectedUsage);
    const UsagePayload& payload = *envelope->Data;
    LicenseUsageResult result;
    result.Success = true;
    result.From = payload.From;
    result.To = payload.To;
    result.LastEventAt = payload.LastEventAt;
    result.AppReportingAllowed = payload.AppReportingAllowed;
    result.Total = ToTotals(payload.Total);
    result.ByModel.reserve(payload.ByModel.size());
    for (const auto& entry : payload.ByModel)
      result.ByModel.push_back(ToTotals(entry));
    // Token counts whose total leaves the 64-bit range cannot be true: the answer is unusable,
    // rather than a success carrying a wrapped or clamped figure.
    bool usable = result.Total.CheckedTotalTokens().has_value();
    for (const auto& totals : result.ByModel)
      usable = usable && totals.CheckedTotalTokens().has_value();
    if (!usable) return LicenseUsageResult::Failed("InvalidResponse", kUnexpectedUsage);
    return result;
  }

  auto code = UsageErrorCode(status, text);
  auto message = UsageErrorMessage(status, text, code);
  return LicenseUsageResult::Failed(std::move(code), std::move(message));
}

LicenseUsageResult UsageReportManager::GetUsage(const std::string& accountKey,
                                                std::optional<DateTime> from,
                                                std::optional<DateTime> to,
                                                const std::stop_token& cancel) {
  if (IsNullOrWhiteSpace(accountKey))
    return LicenseUsageResult::Failed("InvalidLicense", "A license key is required to read usage.");
  try {
    const std::string url = UsageAddress(SdkConfiguration::ServerBaseEndpoint(), from, to);
    const auto answer = detail::SendServiceRequest(
        "GET", url, {{"X-License-Key", Trim(accountKey)}}, std::nullopt, cancel);
    return ReadUsageAnswer(answer.Status, answer.Text);
  } catch (...) {
    detail::LogRequestFailure(*Logger(), "UsageReportManager.GetUsageAsync");
  }
  return LicenseUsageResult::Failed("NetworkError",
                                    "Could not reach the licensing server to read usage.");
}

std::string UsageReportManager::UsageErrorCode(int status, std::string_view text) {
  if (auto code = TopLevelErrorCode(text)) return *code;
  // Only the usage rules name 429; the rest are shared with the meter rules.
  if (status == 429) return "RateLimited";
  return detail::SharedStatusErrorCode(status);
}

std::string UsageReportManager::UsageErrorMessage(int status, std::string_view text,
                                                  const std::string& code) {
  const std::string friendly = SdkHttpHelper::GetFriendlyError(status, text);
  const bool hasFriendly = !IsNullOrWhiteSpace(friendly);
  if (hasFriendly && !EqualsIgnoreCase(friendly, code)) return friendly;
  if (code == "RateLimited") return "Too many usage reports; try again shortly.";
  if (code == "UsageDisabled") return "The usage counter is turned off for this product.";
  if (code == "AppReportingDisabled")
    return "This product does not accept usage reported by the app.";
  if (code == "ApiKeyNotForProduct")
    return "This API key does not belong to the product of this license.";
  return hasFriendly ? friendly : std::string("The usage request failed.");
}

}  // namespace quenvira
