#pragma once

#include <atomic>
#include <cstddef>

namespace quenvira::detail {

// A number per thread, handed out in turn, that spreads threads over sharded process-wide state
// so that threads calling at once write different cache lines. The same thread always gets the
// same number. A plain integer, so a thread's end runs no destructor.
inline std::size_t ThreadSlot() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed);
  return slot;
}

}  // namespace quenvira::detail
