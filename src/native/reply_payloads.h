#pragma once

#include <cstdint>

#include "json/json_writer.h"
#include "outbox/outbox.h"
#include "usage/meter_records.h"
#include "usage/usage_records.h"

namespace quenvira::detail {

// The success payloads of the usage, meter and outbox calls, members in their documented order.
void WriteReportResult(JsonWriter& w, const UsageReportResult& result);
// A report result's members up to its "results" key, which the caller's array follows.
void WriteReportHead(JsonWriter& w, const UsageReportResult& result);
void WriteUsage(JsonWriter& w, const LicenseUsageResult& result);
void WriteTotals(JsonWriter& w, const UsageTotals& totals);
void WriteConsumeResult(JsonWriter& w, const MeterConsumeResult& result);
void WriteBalanceResult(JsonWriter& w, const MeterBalanceResult& result);
// The "outbox" object of qv_client_outbox_status.
void WriteOutboxStatus(JsonWriter& w, const OutboxStatus& status, std::int64_t maxBytes);

}  // namespace quenvira::detail
