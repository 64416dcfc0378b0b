#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "usage/usage_records.h"

namespace quenvira::detail {

// Reads the events argument in one pass, straight into events: a root array, or an object whose
// last "events" member is an array; each element an event object. Accepts and rejects exactly what
// ParseUsageEvents(ReadArgument(text)) does, with the same first fault. Throws ArgumentFault.
std::vector<UsageEvent> ReadUsageEvents(std::optional<std::string_view> text);

}  // namespace quenvira::detail
