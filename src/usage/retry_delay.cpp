#include "usage/retry_delay.h"

#include <memory>

#include "core/cancellation.h"
#include "core/shared_holder.h"

namespace quenvira::detail {
namespace {

SharedHolder<const RetryDelayFunction>& Holder() {
  static auto* holder = new SharedHolder<const RetryDelayFunction>();  // lives until process end
  return *holder;
}

}  // namespace

void WaitBeforeRetry(std::chrono::milliseconds delay, const std::stop_token& cancel) {
  const auto custom = Holder().Load();
  if (custom && *custom) {
    (*custom)(delay, cancel);
    return;
  }
  CancellableDelay(delay, cancel);
}

void SetRetryDelayForTesting(RetryDelayFunction delay) {
  Holder().Store(delay ? std::make_shared<const RetryDelayFunction>(std::move(delay)) : nullptr);
}

}  // namespace quenvira::detail
