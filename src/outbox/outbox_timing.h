#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quenvira::detail {

// The sender's waits. Tests shorten them through the seams below instead of sleeping.
struct OutboxTiming {
  std::chrono::milliseconds FirstRetry{5000};  // after the first failure, doubling after each
  std::chrono::milliseconds LongestRetry{std::chrono::hours(1)};
  // How often a process that lacks the sender lock looks whether it is free (its holder may have
  // ended) while batches are pending.
  std::chrono::milliseconds StandbyPoll{2000};
};

OutboxTiming CurrentOutboxTiming();
// None restores the defaults.
void SetOutboxTimingForTesting(std::optional<OutboxTiming> timing);

// Maps a wait the sender decides on (once per decision) to the wait it really makes; the default
// keeps it.
using OutboxWaitMapper = std::function<std::chrono::milliseconds(std::chrono::milliseconds)>;
std::chrono::milliseconds MapOutboxWait(std::chrono::milliseconds wait);
// An empty function restores the real waits.
void SetOutboxWaitForTesting(OutboxWaitMapper mapper);

}  // namespace quenvira::detail
