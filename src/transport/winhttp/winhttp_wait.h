#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "core/cancellation.h"

namespace quenvira::detail {

enum class WaitEnd { Signaled, TimedOut, Cancelled, Failed };

// Waits for `event` until `deadline`, looking at `cancel` every kCancelPollSlice: polled, not
// woken by a std::stop_callback (see EitherToken).
inline WaitEnd WaitForEvent(HANDLE event, std::chrono::steady_clock::time_point deadline,
                            const EitherToken& cancel) {
  constexpr long long kSliceMs = kCancelPollSlice.count();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WaitEnd::TimedOut;
    const DWORD woke =
        WaitForSingleObject(event, static_cast<DWORD>(std::min(left.count() + 1, kSliceMs)));
    if (woke == WAIT_OBJECT_0) return WaitEnd::Signaled;
    if (woke != WAIT_TIMEOUT) return WaitEnd::Failed;
    if (cancel.stop_requested()) return WaitEnd::Cancelled;
  }
}

}  // namespace quenvira::detail
