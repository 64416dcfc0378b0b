#pragma once

#include <chrono>
#include <stop_token>

namespace quenvira {

// Waits for `delay` unless `token` is stopped first; throws OperationCanceledError when stopped
// (also when already stopped before the wait).
void CancellableDelay(std::chrono::milliseconds delay, const std::stop_token& token);

// Throws OperationCanceledError when the token is stopped.
void ThrowIfCancellationRequested(const std::stop_token& token);

}  // namespace quenvira
