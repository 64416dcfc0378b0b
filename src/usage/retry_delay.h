#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace quenvira::detail {

// The wait between attempts of the usage and meter retry loops. By default a cancellable delay;
// tests install their own to record the waits without sleeping.
using RetryDelayFunction =
    std::function<void(std::chrono::milliseconds delay, const std::stop_token& cancel)>;

// Waits with the installed function; throws OperationCanceledError when cancelled.
void WaitBeforeRetry(std::chrono::milliseconds delay, const std::stop_token& cancel);
// An empty function restores the real delay.
void SetRetryDelayForTesting(RetryDelayFunction delay);

}  // namespace quenvira::detail
