#include "core/cancellation.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/errors.h"

namespace quenvira {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(CancellationTest, DelayWaitsItsTimeWhenNotStopped) {
  std::stop_source source;
  const auto start = Clock::now();
  CancellableDelay(50ms, source.get_token());
  EXPECT_GE(Clock::now() - start, 50ms);
  EXPECT_NO_THROW(ThrowIfCancellationRequested(source.get_token()));
  EXPECT_NO_THROW(CancellableDelay(0ms, std::stop_token{}));
}

TEST(CancellationTest, StopDuringTheDelayEndsItWithCancellation) {
  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    source.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_THROW(CancellableDelay(std::chrono::minutes(10), source.get_token()),
               OperationCanceledError);
  // Well short of the ten minutes asked for; the bound only guards against a hang.
  EXPECT_LT(Clock::now() - start, std::chrono::minutes(1));
}

TEST(CancellationTest, AlreadyStoppedTokenThrowsAtOnce) {
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(CancellableDelay(0ms, source.get_token()), OperationCanceledError);
  EXPECT_THROW(CancellableDelay(std::chrono::minutes(10), source.get_token()),
               OperationCanceledError);
  EXPECT_THROW(ThrowIfCancellationRequested(source.get_token()), OperationCanceledError);
}

}  // namespace
}  // namespace quenvira
