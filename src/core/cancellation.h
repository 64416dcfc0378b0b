#pragma once

#include <chrono>
#include <stop_token>
#include <utility>

namespace quenvira {

// Stopped once either of two tokens is: a caller's cancellation and the process's exit, say.
// Read by asking, never through a std::stop_callback. A stop_callback destroyed while another
// thread runs it waits for that run to end, and with the libstdc++ of mingw-w64 (no futex) that
// wait can miss its wake-up and last for ever; a callback that forwards one token's stop to a
// combined source is destroyed exactly when the call it served ends, which is when a cancel
// tends to come. Whoever waits on a token looks at it every few milliseconds instead.
class EitherToken {
 public:
  EitherToken() = default;
  EitherToken(std::stop_token first, std::stop_token second = {}) noexcept  // NOLINT: implicit
      : first_(std::move(first)), second_(std::move(second)) {}

  bool stop_requested() const noexcept {
    return first_.stop_requested() || second_.stop_requested();
  }
  bool stop_possible() const noexcept { return first_.stop_possible() || second_.stop_possible(); }
  const std::stop_token& First() const noexcept { return first_; }
  const std::stop_token& Second() const noexcept { return second_; }

 private:
  std::stop_token first_;
  std::stop_token second_;
};

// How often a wait looks at its cancellation: the longest a cancel goes unnoticed.
inline constexpr std::chrono::milliseconds kCancelPollSlice{20};

// Waits for `delay` unless `token` is stopped first; throws OperationCanceledError when stopped
// (also when already stopped before the wait).
void CancellableDelay(std::chrono::milliseconds delay, const EitherToken& token);

// Throws OperationCanceledError when the token is stopped.
void ThrowIfCancellationRequested(const EitherToken& token);

}  // namespace quenvira
