/*
 * Checks how long a retry waits: the doubling schedule with its cap and reset, and the reading of
 * a Retry-After value as seconds or as an HTTP date.
 */
#include "outbox/retry_schedule.h"

#include <gtest/gtest.h>

namespace quenvira::detail {
namespace {

using std::chrono::milliseconds;

TEST(RetryScheduleTest, DoublesUpToTheLongestAndStartsAgainAfterReset) {
  RetrySchedule schedule(milliseconds(5000), milliseconds(3600000));
  std::vector<long long> waits;
  for (int i = 0; i < 12; ++i)
    waits.push_back(schedule.NextWait(std::nullopt).count());
  // Doubling 2560000 would give 5120000, so the cap of 3600000 applies from there on.
  EXPECT_EQ(waits, (std::vector<long long>{5000, 10000, 20000, 40000, 80000, 160000, 320000, 640000,
                                           1280000, 2560000, 3600000, 3600000}));
  schedule.Reset();
  EXPECT_EQ(schedule.NextWait(milliseconds(1000)), milliseconds(5000));  // shorter: not taken
  // The longer request replaces the schedule's own 10000, but that step still counts, so the next
  // wait is 20000.
  EXPECT_EQ(schedule.NextWait(milliseconds(90000)), milliseconds(90000));
  EXPECT_EQ(schedule.NextWait(std::nullopt), milliseconds(20000));
}

TEST(RetryScheduleTest, ReadsRetryAfter) {
  // A fixed time makes the date cases exact: 10:01:30 is 90 s later.
  const DateTime now = *DateTime::FromParts(2026, 1, 2, 10, 0, 0, 0, DateTimeKind::Utc);
  struct Case {
    const char* Value;
    std::optional<long long> Milliseconds;
  };
  const Case cases[] = {
      {"120", 120000},
      {" 7 ", 7000},
      {"0", 0},
      {"Fri, 02 Jan 2026 10:01:30 GMT", 90000},
      {"Fri, 02 Jan 2026 09:00:00 GMT", 0},  // already past
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {"Fri, 02 Foo 2026 10:01:30 GMT", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    const auto parsed = RetrySchedule::ParseRetryAfter(c.Value, now);
    // Stops the test on a mismatch, before either value is dereferenced.
    ASSERT_EQ(parsed.has_value(), c.Milliseconds.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->count(), *c.Milliseconds);
    }
  }
}

}  // namespace
}  // namespace quenvira::detail
