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

static_assert(kNames[EventId].size() == 7 && kNames[Meter].size() == 5 &&
              kNames[Model].size() == 5 && kNames[Meter][1] == 'e' && kNames[Model][1] != 'e' &&
              kNames[Input].size() == 11 && kNames[Output].size() == 12 &&
              kNames[Cached].size() == 17 && kNames[CacheWrite].size() == 16 &&
              kNames[Reasoning].size() == 15 && kNames[Quantity].size() == 8 &&
              kNames[At].size() == 10);

// `key` (of the length N of `f`'s name) is that name: a comparison the compiler writes out.
template <std::size_t N>
inline Field Is(std::string_view key, Field f) {
  return std::memcmp(key.data(), kNames[f].data(), N) == 0 ? f : None;
}

// The member `key` names, None for any other (a key as written: names hold no escapes).
inline Field FieldOf(std::string_view key) {
  // By length first: only "meter" and "model" share one.
  switch (key.size()) {
    case 7:
      return Is<7>(key, EventId);
    case 5:
      return key[1] == 'e' ? Is<5>(key, Meter) : Is<5>(key, Model);
    case 11:
      return Is<11>(key, Input);
    case 12:
      return Is<12>(key, Output);
    case 17:
      return Is<17>(key, Cached);
    case 16:
      return Is<16>(key, CacheWrite);
    case 15:
      return Is<15>(key, Reasoning);
    case 8:
      return Is<8>(key, Quantity);
    case 10:
      return Is<10>(key, At);
    default:
      return None;
  }
}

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
