#pragma once

#include "json/json_writer.h"
#include "usage/meter_records.h"
#include "usage/usage_records.h"

namespace quenvira::detail {

// The success payloads of the usage and meter calls, members in their documented order.
void WriteReportResult(JsonWriter& w, const UsageReportResult& result);
void WriteUsage(JsonWriter& w, const LicenseUsageResult& result);
void WriteTotals(JsonWriter& w, const UsageTotals& totals);
void WriteConsumeResult(JsonWriter& w, const MeterConsumeResult& result);
void WriteBalanceResult(JsonWriter& w, const MeterBalanceResult& result);

}  // namespace quenvira::detail
