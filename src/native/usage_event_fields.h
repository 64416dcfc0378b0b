#pragma once

#include <array>
#include <string_view>

namespace quenvira::detail::usage_event {

// The members an event is read from: the order clients write them, and the order the full reader
// reports their faults in.
enum Field {
  EventId,
  Meter,
  Model,
  Input,
  Output,
  Cached,
  CacheWrite,
  Reasoning,
  Quantity,
  At,
  None
};
inline constexpr std::array<std::string_view, None> kNames = {
    "eventId",          "meter",           "model",
    "inputTokens",      "outputTokens",    "cachedInputTokens",
    "cacheWriteTokens", "reasoningTokens", "quantity",
    "occurredAt"};

}  // namespace quenvira::detail::usage_event
