/*
 * Keeps two process-wide overrides, one for the timing values and one for the wait mapping, and
 * falls back to the defaults or the unchanged wait while a holder is empty.
 */
#include "outbox/outbox_timing.h"

#include <memory>

#include "core/shared_holder.h"

namespace quenvira::detail {
namespace {

// Never deleted, so a thread still running at process exit cannot meet a destroyed holder.
SharedHolder<const OutboxTiming>& TimingHolder() {
  static auto* holder = new SharedHolder<const OutboxTiming>();  // lives until process end
  return *holder;
}

SharedHolder<const OutboxWaitMapper>& WaitHolder() {
  static auto* holder = new SharedHolder<const OutboxWaitMapper>();  // lives until process end
  return *holder;
}

}  // namespace

OutboxTiming CurrentOutboxTiming() {
  const auto custom = TimingHolder().Load();
  return custom ? *custom : OutboxTiming{};
}

void SetOutboxTimingForTesting(std::optional<OutboxTiming> timing) {
  TimingHolder().Store(timing ? std::make_shared<const OutboxTiming>(*timing) : nullptr);
}

std::chrono::milliseconds MapOutboxWait(std::chrono::milliseconds wait) {
  const auto mapper = WaitHolder().Load();
  // Two checks: the holder may be empty, and calling an empty std::function would throw.
  return mapper && *mapper ? (*mapper)(wait) : wait;
}

void SetOutboxWaitForTesting(OutboxWaitMapper mapper) {
  WaitHolder().Store(mapper ? std::make_shared<const OutboxWaitMapper>(std::move(mapper))
                            : nullptr);
}

}  // namespace quenvira::detail
