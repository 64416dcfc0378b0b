#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <stop_token>

namespace quenvira::detail {

enum class WaitEnd { Signaled, TimedOut, Cancelled, Failed };

// Waits for `event` until `deadline`, looking at `cancel` every few milliseconds. Polled, not
// woken by a std::stop_callback: this toolchain's libstdc++ has no futex on Windows, and a
// stop_callback destroyed while another thread runs it could wait for ever on its semaphore
// (a lost wake-up); requests cancelled under load hung that way.
inline WaitEnd WaitForEvent(HANDLE event, std::chrono::steady_clock::time_point deadline,
                            const std::stop_token& cancel) {
  constexpr long long kSliceMs = 20;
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
