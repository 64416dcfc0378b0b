#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "transport/sdk_json.h"

namespace quenvira {

// One event as the caller gives it.
struct UsageEvent {
  std::string EventId;
  std::string Meter = "llm";
  std::string Model;
  std::int64_t InputTokens = 0;
  std::int64_t OutputTokens = 0;
  std::int64_t CachedInputTokens = 0;
  std::int64_t CacheWriteTokens = 0;
  std::int64_t ReasoningTokens = 0;
  std::int64_t Quantity = 0;
  std::optional<DateTime> OccurredAt;
};

// One event as sent: texts trimmed, the meter defaulted, the time in UTC.
struct UsageReportEvent {
  std::string EventId;
  std::string Meter;
  std::string Model;
  std::int64_t InputTokens = 0;
  std::int64_t OutputTokens = 0;
  std::int64_t CachedInputTokens = 0;
  std::int64_t CacheWriteTokens = 0;
  std::int64_t ReasoningTokens = 0;
  std::int64_t Quantity = 0;
  std::optional<DateTime> OccurredAt;
};

// The body of one usage events request: one chunk, in the caller's order.
struct UsageReportRequest {
  std::vector<UsageReportEvent> Events;
};

// One verdict of the service.
struct ItemPayload {
  std::optional<std::string> EventId;
  std::optional<std::string> Status;
  std::optional<std::string> Code;
  std::optional<std::string> Message;
};

// The payload of a usage report answer.
struct RecordPayload {
  std::int32_t Accepted = 0;
  std::int32_t Duplicates = 0;
  std::int32_t Quarantined = 0;
  std::int32_t Rejected = 0;
  std::vector<ItemPayload> Results;  // null reads as empty
};

// One verdict as the caller gets it.
struct UsageEventResult {
  std::string EventId;
  std::string Status;
  std::optional<std::string> Code;
  std::optional<std::string> Message;
};

// A usage report answer's payload read straight into the caller's verdicts: RecordPayload's
// members under the same rules. A verdict's EventId or Status that is null or missing reads as "",
// which is what RecordPayload's verdicts give once converted.
struct RecordVerdicts {
  std::int32_t Accepted = 0;
  std::int32_t Duplicates = 0;
  std::int32_t Quarantined = 0;
  std::int32_t Rejected = 0;
  std::vector<UsageEventResult> Results;  // null reads as empty
};

struct UsageReportResult {
  bool Success = false;
  std::optional<std::string> ErrorCode;
  std::optional<std::string> Message;
  std::int32_t Accepted = 0;
  std::int32_t Duplicates = 0;
  std::int32_t Quarantined = 0;
  std::int32_t Rejected = 0;
  std::vector<UsageEventResult> Results;
  // For a "NetworkError": the cause the transport saw, one line (keys and user-info masked).
  std::optional<std::string> Detail;

  static UsageReportResult Failed(std::string code, std::string message);
  // Only passing failures: "NetworkError", "ServerError", "RateLimited", compared exactly.
  bool IsRetryable() const;
};

// Hands out a report's events one chunk at a time, in the caller's order, so that a report never
// holds more of them than one chunk.
class UsageEventSource {
 public:
  virtual ~UsageEventSource() = default;
  // How many events there are in all (none: the report is refused as empty).
  virtual std::size_t Count() const = 0;
  // The next events, at most `most` of them; empty when all were handed out. What it gives stays
  // valid until the next call (a chunk's retries send the same events).
  virtual std::span<const UsageEvent> Next(std::size_t most) = 0;
};

// Takes each chunk's verdicts as that chunk's answer is read, in order.
class UsageVerdictSink {
 public:
  virtual ~UsageVerdictSink() = default;
  // The verdicts of one chunk the service answered, which the sink may move from.
  virtual void Take(std::vector<UsageEventResult>& verdicts) = 0;
};

// One set of totals in an answer.
struct TotalsPayload {
  std::optional<std::string> Meter;
  std::optional<std::string> Model;
  std::int64_t EventCount = 0;
  std::int64_t InputTokens = 0;
  std::int64_t OutputTokens = 0;
  std::int64_t CachedInputTokens = 0;
  std::int64_t CacheWriteTokens = 0;
  std::int64_t ReasoningTokens = 0;
  std::int64_t Quantity = 0;
};

// One set of totals as the caller gets it.
struct UsageTotals {
  std::optional<std::string> Meter;
  std::optional<std::string> Model;
  std::int64_t EventCount = 0;
  std::int64_t InputTokens = 0;
  std::int64_t OutputTokens = 0;
  std::int64_t CachedInputTokens = 0;
  std::int64_t CacheWriteTokens = 0;
  std::int64_t ReasoningTokens = 0;
  std::int64_t Quantity = 0;

  // Every token count; EventCount and Quantity are not tokens. None when adding them up (in
  // this order) leaves the 64-bit range: no real account gets near it, so such counts come from
  // a broken answer.
  std::optional<std::int64_t> CheckedTotalTokens() const { return SumTokens().first; }
  // The same, held at the 64-bit limit it crossed when it does not fit (a usage answer with such
  // totals is refused as unusable, so only totals made by hand get here).
  std::int64_t TotalTokens() const {
    auto [sum, limit] = SumTokens();
    return sum ? *sum : limit;
  }

 private:
  std::pair<std::optional<std::int64_t>, std::int64_t> SumTokens() const {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t sum = 0;
    for (std::int64_t count :
         {InputTokens, OutputTokens, CachedInputTokens, CacheWriteTokens, ReasoningTokens}) {
      if (count > 0 && sum > kMax - count) return {std::nullopt, kMax};
      if (count < 0 && sum < kMin - count) return {std::nullopt, kMin};
      sum += count;
    }
    return {sum, sum};
  }
};

// The payload of a usage totals answer.
struct UsagePayload {
  DateTime From;
  DateTime To;
  std::optional<TotalsPayload> Total;
  std::vector<std::optional<TotalsPayload>> ByModel;  // null reads as empty
  std::optional<DateTime> LastEventAt;
  bool AppReportingAllowed = false;
};

struct LicenseUsageResult {
  bool Success = false;
  std::optional<std::string> ErrorCode;
  std::optional<std::string> Message;
  DateTime From;  // the earliest date-time until the service states one
  DateTime To;
  UsageTotals Total;
  std::vector<UsageTotals> ByModel;
  std::optional<DateTime> LastEventAt;
  bool AppReportingAllowed = false;
  // For a "NetworkError": the cause the transport saw, one line (keys and user-info masked).
  std::optional<std::string> Detail;

  static LicenseUsageResult Failed(std::string code, std::string message);
};

// Request bodies and the envelope carry explicit lower-camel names; the answer payloads their
// declared names, read without regard to letter case.
template <>
struct JsonRecord<UsageReportEvent> {
  static constexpr auto Fields = std::make_tuple(
      JsonField{"eventId", &UsageReportEvent::EventId},
      JsonField{"meter", &UsageReportEvent::Meter}, JsonField{"model", &UsageReportEvent::Model},
      JsonField{"inputTokens", &UsageReportEvent::InputTokens},
      JsonField{"outputTokens", &UsageReportEvent::OutputTokens},
      JsonField{"cachedInputTokens", &UsageReportEvent::CachedInputTokens},
      JsonField{"cacheWriteTokens", &UsageReportEvent::CacheWriteTokens},
      JsonField{"reasoningTokens", &UsageReportEvent::ReasoningTokens},
      JsonField{"quantity", &UsageReportEvent::Quantity},
      JsonField{"occurredAt", &UsageReportEvent::OccurredAt});
};

template <>
struct JsonRecord<UsageReportRequest> {
  static constexpr auto Fields = std::make_tuple(JsonField{"events", &UsageReportRequest::Events});
};

template <>
struct JsonRecord<ItemPayload> {
  static constexpr auto Fields = std::make_tuple(
      JsonField{"EventId", &ItemPayload::EventId}, JsonField{"Status", &ItemPayload::Status},
      JsonField{"Code", &ItemPayload::Code}, JsonField{"Message", &ItemPayload::Message});
};

template <>
struct JsonRecord<UsageEventResult> {
  static constexpr auto Fields = std::make_tuple(JsonField{"EventId", &UsageEventResult::EventId},
                                                 JsonField{"Status", &UsageEventResult::Status},
                                                 JsonField{"Code", &UsageEventResult::Code},
                                                 JsonField{"Message", &UsageEventResult::Message});
};

template <>
struct JsonRecord<RecordVerdicts> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"Accepted", &RecordVerdicts::Accepted},
                      JsonField{"Duplicates", &RecordVerdicts::Duplicates},
                      JsonField{"Quarantined", &RecordVerdicts::Quarantined},
                      JsonField{"Rejected", &RecordVerdicts::Rejected},
                      JsonField{"Results", &RecordVerdicts::Results});
};

template <>
struct JsonRecord<RecordPayload> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"Accepted", &RecordPayload::Accepted},
                      JsonField{"Duplicates", &RecordPayload::Duplicates},
                      JsonField{"Quarantined", &RecordPayload::Quarantined},
                      JsonField{"Rejected", &RecordPayload::Rejected},
                      JsonField{"Results", &RecordPayload::Results});
};

template <>
struct JsonRecord<TotalsPayload> {
  static constexpr auto Fields = std::make_tuple(
      JsonField{"Meter", &TotalsPayload::Meter}, JsonField{"Model", &TotalsPayload::Model},
      JsonField{"EventCount", &TotalsPayload::EventCount},
      JsonField{"InputTokens", &TotalsPayload::InputTokens},
      JsonField{"OutputTokens", &TotalsPayload::OutputTokens},
      JsonField{"CachedInputTokens", &TotalsPayload::CachedInputTokens},
      JsonField{"CacheWriteTokens", &TotalsPayload::CacheWriteTokens},
      JsonField{"ReasoningTokens", &TotalsPayload::ReasoningTokens},
      JsonField{"Quantity", &TotalsPayload::Quantity});
};

template <>
struct JsonRecord<UsagePayload> {
  static constexpr auto Fields = std::make_tuple(
      JsonField{"From", &UsagePayload::From}, JsonField{"To", &UsagePayload::To},
      JsonField{"Total", &UsagePayload::Total}, JsonField{"ByModel", &UsagePayload::ByModel},
      JsonField{"LastEventAt", &UsagePayload::LastEventAt},
      JsonField{"AppReportingAllowed", &UsagePayload::AppReportingAllowed});
};

}  // namespace quenvira
