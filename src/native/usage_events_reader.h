#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "native/usage_events_fast_read.h"
#include "usage/usage_records.h"

namespace quenvira::detail {

// Reads the events argument in one pass, straight into events: a root array, or an object whose
// last "events" member is an array; each element an event object. Accepts and rejects exactly what
// ParseUsageEvents(ReadArgument(text)) does, with the same first fault. Throws ArgumentFault.
// The shape clients write goes through FastReadUsageEvents; anything else through the full reader.
std::vector<UsageEvent> ReadUsageEvents(std::optional<std::string_view> text);
// The full reader alone, which takes every shape (and against which the fast one is checked).
std::vector<UsageEvent> ReadUsageEventsFully(std::optional<std::string_view> text);

// The events argument checked whole first (ReadUsageEvents' faults, thrown as ArgumentFault), then
// handed out a chunk at a time: read again from the text, which must outlive it, when the fast
// path took it; else from what the full reader read.
class CheckedUsageEvents final : public UsageEventSource {
 public:
  explicit CheckedUsageEvents(std::optional<std::string_view> text);
  ~CheckedUsageEvents() override;
  std::size_t Count() const override { return count_; }
  // The event ids' bytes in all, as written (an estimate of the verdicts' size).
  std::size_t IdBytes() const { return idBytes_; }
  std::span<const UsageEvent> Next(std::size_t most) override;

 private:
  std::size_t count_ = 0;
  std::size_t idBytes_ = 0;
  std::size_t next_ = 0;
  std::unique_ptr<FastEventsCursor> cursor_;
  std::vector<UsageEvent> chunk_;  // the cursor's chunk, its events written over each time
  std::vector<UsageEvent> read_;   // what the full reader read
};

}  // namespace quenvira::detail
