#include "logging/log_handler.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quenvira::detail {
namespace {

struct HandlerSlot {
  std::mutex lock;
  std::condition_variable idle;
  LogLineHandler handler = nullptr;
  void* context = nullptr;
  int delivering = 0;  // lines on their way to a handler now
  std::atomic<bool> set{false};
};

HandlerSlot& Slot() {
  static auto* slot = new HandlerSlot();  // lives until the process ends
  return *slot;
}

thread_local bool t_inHandler = false;

}  // namespace

void SetLogLineHandler(LogLineHandler handler, void* context) noexcept {
  HandlerSlot& slot = Slot();
  std::unique_lock guard(slot.lock);
  slot.handler = handler;
  slot.context = handler ? context : nullptr;
  slot.set.store(handler != nullptr, std::memory_order_release);
  // The caller may free the old context once this returns: no line is still on its way to it.
  if (!t_inHandler) slot.idle.wait(guard, [&] { return slot.delivering == 0; });
}

bool HandToLogHandler(LicenseLogLevel level, std::string_view line) noexcept {
  HandlerSlot& slot = Slot();
  if (!slot.set.load(std::memory_order_acquire)) return false;
  if (t_inHandler) return true;  // a line logged from inside the handler is dropped, not looped
  LogLineHandler handler;
  void* context;
  {
    std::lock_guard guard(slot.lock);
    if (!slot.handler) return false;
    handler = slot.handler;
    context = slot.context;
    ++slot.delivering;
  }
  try {
    const std::string text(line);  // NUL-terminated for C
    t_inHandler = true;
    handler(static_cast<int>(level), text.c_str(), context);
  } catch (...) {
    // Nothing of the application's handler reaches the library's caller.
  }
  t_inHandler = false;
  {
    std::lock_guard guard(slot.lock);
    if (--slot.delivering == 0) slot.idle.notify_all();
  }
  return true;
}

}  // namespace quenvira::detail
