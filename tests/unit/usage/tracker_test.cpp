/*
 * Checks how FeatureUsageTracker's static timer is started, replaced and stopped, through hooks
 * that expose its interval and tick count. The ticking tests poll with a time limit, so a slow
 * machine delays them rather than failing them at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/errors.h"
#include "usage/feature_usage_tracker.h"

namespace quenvira {
namespace {

using namespace std::chrono_literals;

TEST(FeatureUsageTracker, EnablingTwiceLeavesOneTimerWithTheSecondInterval) {
  FeatureUsageTracker::Enable(true, 5min);
  FeatureUsageTracker::Enable(true, 9min);
  EXPECT_EQ(FeatureUsageTracker::RunningIntervalForTesting(), 9min);
  // Leaving the interval out means 30 minutes; it does not keep the earlier nine.
  FeatureUsageTracker::Enable(true);
  EXPECT_EQ(FeatureUsageTracker::RunningIntervalForTesting(), 30min);
  FeatureUsageTracker::Enable(false);
  EXPECT_FALSE(FeatureUsageTracker::RunningIntervalForTesting());
}

TEST(FeatureUsageTracker, ZeroIntervalSyncsOnceAtOnce) {
  FeatureUsageTracker::Enable(true, 0min);
  // Waits up to about a second for the first tick; the further 50 ms would reveal a second one.
  for (int i = 0; i < 200 && FeatureUsageTracker::TickCountForTesting() == 0; ++i)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(FeatureUsageTracker::TickCountForTesting(), 1);
}

TEST(FeatureUsageTracker, PeriodicTicksAndNegativeIntervalRefused) {
  FeatureUsageTracker::EnableWithPeriodForTesting(10ms);
  for (int i = 0; i < 400 && FeatureUsageTracker::TickCountForTesting() < 3; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(FeatureUsageTracker::TickCountForTesting(), 3);
  EXPECT_THROW(FeatureUsageTracker::Enable(true, -1min), ArgumentError);
  EXPECT_TRUE(FeatureUsageTracker::SyncUsageData());  // the store is empty
}

}  // namespace
}  // namespace quenvira
