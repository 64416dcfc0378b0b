#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "usage/usage_records.h"

namespace quenvira::detail {

// The events argument read in one pass when it has the shape clients write: a root array, or
// {"events":[...]} alone, of event objects whose members come in the order eventId, meter,
// model, inputTokens, outputTokens, cachedInputTokens, cacheWriteTokens, reasoningTokens,
// quantity, occurredAt (any of them left out, none repeated), names and texts as strings of
// printable ASCII without escapes, counts as integers of at most 18 digits, occurredAt a valid
// date, "" or null. None for anything else, which the full reader then reads; for every argument
// this one takes, both give the same events.
std::optional<std::vector<UsageEvent>> FastReadUsageEvents(std::string_view text);

}  // namespace quenvira::detail
