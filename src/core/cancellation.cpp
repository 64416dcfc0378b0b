#include "core/cancellation.h"

#include <condition_variable>
#include <mutex>

#include "core/errors.h"

namespace quenvira {

void CancellableDelay(std::chrono::milliseconds delay, const std::stop_token& token) {
  ThrowIfCancellationRequested(token);
  if (delay > std::chrono::milliseconds::zero()) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    // Nothing but a stop request ends the wait early; spurious wake-ups re-check the predicate.
    wake.wait_for(guard, token, delay, [] { return false; });
  }
  ThrowIfCancellationRequested(token);
}

void ThrowIfCancellationRequested(const std::stop_token& token) {
  if (token.stop_requested()) throw OperationCanceledError();
}

}  // namespace quenvira
