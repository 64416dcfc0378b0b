#pragma once

#include <cstddef>
#include <memory>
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

// The same reading as a check of the whole text that keeps nothing, and then, a chunk at a time,
// the events again from the text the check took.
struct FastEventsCheck {
  std::size_t Count = 0;
  std::size_t IdBytes = 0;  // the event ids' bytes, as written
};
std::optional<FastEventsCheck> FastCheckUsageEvents(std::string_view text);

class FastEventsCursor {
 public:
  // `text` is one FastCheckUsageEvents took; it must stay unchanged while the cursor reads it.
  explicit FastEventsCursor(std::string_view text);
  ~FastEventsCursor();
  // The next event, written over `event`; false after the last.
  bool Next(UsageEvent& event);

 private:
  struct State;
  template <class Step>
  void Guard(Step&& step);
  std::unique_ptr<State> scan_;
};

}  // namespace quenvira::detail
