#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "native/usage_events_reader.h"
#include "usage/usage_records.h"

namespace quenvira::detail {

// A root array, or an object whose "events" is an array; each element an event object.
// Throws ArgumentFault.
std::vector<UsageEvent> ParseUsageEvents(const JsonValue& root);
// Reads the events text of a usage call into `events`; the "InvalidArgument" reply when it is
// faulty. Reporting and queuing share it, so both answer a fault alike.
std::optional<std::string> ReadUsageEventsOrReply(std::optional<std::string_view> text,
                                                  std::vector<UsageEvent>& events);

// The same check for a report, which then reads the events a chunk at a time: `events` holds them
// when the text has no fault.
std::optional<std::string> CheckUsageEventsOrReply(std::optional<std::string_view> text,
                                                   std::optional<CheckedUsageEvents>& events);

struct ConsumeArguments {
  std::optional<std::string> Feature;
  std::optional<std::string> OperationId;
  std::int32_t Quantity = 1;
};
// Throws ArgumentFault for a quantity that is no 32-bit integer or a root that is no object.
ConsumeArguments ParseConsumeArguments(const JsonValue& root);

}  // namespace quenvira::detail
