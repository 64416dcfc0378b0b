#include "core/cancellation.h"

#include <algorithm>
#include <thread>

#include "core/errors.h"

namespace quenvira {

// Slept in slices, not waited on a condition variable with the token: that wait registers a
// std::stop_callback, with the hazard EitherToken describes.
void CancellableDelay(std::chrono::milliseconds delay, const EitherToken& token) {
  ThrowIfCancellationRequested(token);
  const auto end = std::chrono::steady_clock::now() + delay;
  for (;;) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, kCancelPollSlice));
    ThrowIfCancellationRequested(token);
  }
  ThrowIfCancellationRequested(token);
}

void ThrowIfCancellationRequested(const EitherToken& token) {
  if (token.stop_requested()) throw OperationCanceledError();
}

}  // namespace quenvira
