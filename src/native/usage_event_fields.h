#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace quenvira::detail::usage_event {

// What both readers of the events argument share: the members, their names, a count.
//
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

// How often `c` stands in `text` (the readers size their events by the opening braces). memchr
// jumps from one to the next: far fewer steps than a byte-by-byte count.
inline std::size_t CountOf(char c, std::string_view text) {
  std::size_t count = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data();; ++count) {
    const void* found = std::memchr(at, c, static_cast<std::size_t>(end - at));
    if (!found) return count;
    at = static_cast<const char*>(found) + 1;
  }
}

}  // namespace quenvira::detail::usage_event
