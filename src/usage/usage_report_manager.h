#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "logging/held_logger.h"
#include "logging/license_logger.h"
#include "transport/sdk_json.h"
#include "usage/usage_records.h"

namespace quenvira {

// One request's result with what a caller that schedules its own retries needs from the answer.
struct UsageSendOutcome {
  UsageReportResult Result;
  int Status = 0;                         // 0: no answer (the request could not be made or read)
  std::optional<std::string> RetryAfter;  // the answer's Retry-After header, as sent
};

// Sends usage events in chunks of 100 with retries, and reads usage totals. Process-wide: no
// instances; its one piece of state is the logger of the client that called last.
struct UsageReportManager {
  static constexpr std::size_t kChunkSize = 100;

  // None installs the null logger.
  static void SetLogger(const LoggerPtr& logger);
  // The logger of the moment, for one call.
  static HeldLogger Logger();

  static UsageReportResult Report(const std::string& accountKey,
                                  const std::vector<UsageEvent>& events, int attemptsPerChunk,
                                  const std::stop_token& cancel);
  // The same report streamed: the events taken from `events` a chunk at a time, each chunk's
  // verdicts handed to `verdicts` as they come. The result has what Report's has but its Results,
  // which went to the sink (none went there when the result is a failure with no verdicts: the
  // key, the events or the first chunk that got any failed).
  static UsageReportResult Report(const std::string& accountKey, UsageEventSource& events,
                                  UsageVerdictSink& verdicts, int attemptsPerChunk,
                                  const std::stop_token& cancel);
  // One chunk, re-sent with the same event ids after attempt x 0.5 s while the failure passes.
  static UsageReportResult SendWithRetry(const std::string& accountKey,
                                         std::span<const UsageEvent> chunk, int attempts,
                                         const std::stop_token& cancel);
  // One request for one chunk.
  static UsageReportResult Send(const std::string& accountKey, std::span<const UsageEvent> chunk,
                                const std::stop_token& cancel);
  // The JSON body of the request for one chunk: {"events":[...]}, each event a UsageReportEvent
  // (id, meter and model trimmed, a blank meter "llm", the time in UTC), written straight from the
  // events.
  static std::string RequestBody(std::span<const UsageEvent> chunk);
  // One request with a body built earlier, to `baseEndpoint` (none: the process-wide one) with
  // `apiKey` (none: the process-wide one; empty: no key), logging through `logger`.
  static UsageSendOutcome SendBody(const std::optional<std::string>& baseEndpoint,
                                   const std::string& accountKey, std::string body,
                                   std::size_t itemCount, ILicenseLogger& logger,
                                   const std::stop_token& cancel,
                                   std::optional<std::string_view> apiKey = std::nullopt);

  static LicenseUsageResult GetUsage(const std::string& accountKey, std::optional<DateTime> from,
                                     std::optional<DateTime> to, const std::stop_token& cancel);

  // The result of one answer of the service (any status), without the transport: the usage
  // events answer and the usage totals answer.
  static UsageReportResult ReadReportAnswer(int status, std::string_view text);
  static LicenseUsageResult ReadUsageAnswer(int status, std::string_view text);

  static DateTime ToUtc(const DateTime& value);
  static UsageTotals ToTotals(const std::optional<TotalsPayload>& payload);
  // The address of a totals query: base + path, then ?from=..&to=.. for the ends given.
  static std::string UsageAddress(const std::string& baseEndpoint, std::optional<DateTime> from,
                                  std::optional<DateTime> to);

  // The code of a failed usage answer: the body's non-blank top-level "errorCode", else by status.
  static std::string UsageErrorCode(int status, std::string_view text);
  // The message of a failed usage answer: the service's own text, else a fixed one for the code.
  static std::string UsageErrorMessage(int status, std::string_view text, const std::string& code);
};

}  // namespace quenvira
