#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "usage/usage_records.h"

namespace quenvira::detail {

// Reads the events argument in one pass, straight into events: a root array, or an object whose
// last "events" member is an array; each element an event object. Accepts and rejects exactly what
// ParseUsageEvents(ReadArgument(text)) does, with the same first fault. Throws ArgumentFault.
// The shape clients write goes through FastReadUsageEvents; anything else through the full reader.
std::vector<UsageEvent> ReadUsageEvents(std::optional<std::string_view> text);
// The full reader alone, which takes every shape (and against which the fast one is checked).
std::vector<UsageEvent> ReadUsageEventsFully(std::optional<std::string_view> text);

}  // namespace quenvira::detail
