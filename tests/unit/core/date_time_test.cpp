#include "core/date_time.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "test_platform.h"

namespace quenvira {
namespace {

DateTime Make(int y, int mo, int d, int h, int mi, int s, std::int64_t f, DateTimeKind k) {
  return *DateTime::FromParts(y, mo, d, h, mi, s, f, k);
}

TEST(DateTimeTest, FromPartsValidatesEveryField) {
  struct Case {
    int Year, Month, Day, Hour, Minute, Second;
    std::int64_t Fraction;
    bool Valid;
  };
  const Case cases[] = {
      {2024, 2, 29, 0, 0, 0, 0, true},          {2023, 2, 29, 0, 0, 0, 0, false},
      {1900, 2, 29, 0, 0, 0, 0, false},         {2000, 2, 29, 0, 0, 0, 0, true},
      {2024, 4, 31, 0, 0, 0, 0, false},         {2024, 13, 1, 0, 0, 0, 0, false},
      {2024, 0, 1, 0, 0, 0, 0, false},          {0, 1, 1, 0, 0, 0, 0, false},
      {10000, 1, 1, 0, 0, 0, 0, false},         {2024, 1, 1, 24, 0, 0, 0, false},
      {2024, 1, 1, 0, 60, 0, 0, false},         {2024, 1, 1, 0, 0, 60, 0, false},
      {2024, 1, 1, 0, 0, 0, 10'000'000, false}, {2024, 1, 1, 0, 0, 0, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Year) + "-" + std::to_string(c.Month) + "-" +
                 std::to_string(c.Day) + " " + std::to_string(c.Hour) + ":" +
                 std::to_string(c.Minute) + ":" + std::to_string(c.Second));
    EXPECT_EQ(DateTime::FromParts(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Fraction,
                                  DateTimeKind::Utc)
                  .has_value(),
              c.Valid);
  }
}

TEST(DateTimeTest, TicksMatchTheCalendarAtBothEndsAndTheUnixEpoch) {
  EXPECT_EQ(Make(1, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc).Ticks, 0);
  EXPECT_EQ(Make(9999, 12, 31, 23, 59, 59, 9'999'999, DateTimeKind::Utc).Ticks,
            DateTime::kMaxTicks);
  EXPECT_EQ(Make(1970, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc), DateTime::FromUnixMilliseconds(0));
  EXPECT_EQ(DateTime::FromUnixMilliseconds(1'714'571'107'123),
            Make(2024, 5, 1, 13, 45, 7, 1'230'000, DateTimeKind::Utc));

  const DateTime v = Make(2024, 2, 29, 13, 45, 7, 1'234'567, DateTimeKind::Local);
  EXPECT_EQ(v.Year(), 2024);
  EXPECT_EQ(v.Month(), 2);
  EXPECT_EQ(v.Day(), 29);
  EXPECT_EQ(v.Hour(), 13);
  EXPECT_EQ(v.Minute(), 45);
  EXPECT_EQ(v.Second(), 7);
  EXPECT_EQ(v.Millisecond(), 123);
  EXPECT_EQ(v.FractionTicks(), 1'234'567);
}

TEST(DateTimeTest, UtcNowFollowsTheSystemClock) {
  // std::time may read a coarser clock that lags system_clock by a tick at a second's edge.
  const auto secondsNow = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  };
  const std::int64_t before = secondsNow();
  const DateTime now = DateTime::UtcNow();
  const std::int64_t after = secondsNow();
  EXPECT_EQ(now.Kind, DateTimeKind::Utc);
  const std::int64_t seconds =
      (now.Ticks - DateTime::FromUnixMilliseconds(0).Ticks) / DateTime::kTicksPerSecond;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

TEST(DateTimeTest, FormatsEachFixedForm) {
  const DateTime fraction = Make(2024, 5, 1, 13, 45, 7, 1'200'000, DateTimeKind::Utc);
  const DateTime whole = Make(2024, 5, 1, 13, 45, 7, 0, DateTimeKind::Utc);
  const DateTime fine = Make(2024, 5, 1, 13, 45, 7, 1'239'999, DateTimeKind::Unspecified);
  EXPECT_EQ(FormatRoundTrip(Make(2025, 3, 1, 0, 0, 0, 0, DateTimeKind::Utc)),
            "2025-03-01T00:00:00.0000000Z");
  EXPECT_EQ(FormatRoundTrip(fine), "2024-05-01T13:45:07.1239999");
  EXPECT_EQ(FormatTrimmed(fraction), "2024-05-01T13:45:07.12Z");
  EXPECT_EQ(FormatTrimmed(whole), "2024-05-01T13:45:07Z");
  EXPECT_EQ(FormatTrimmed(Make(2024, 5, 1, 13, 45, 7, 1, DateTimeKind::Unspecified)),
            "2024-05-01T13:45:07.0000001");
  EXPECT_EQ(FormatInvariant(whole), "05/01/2024 13:45:07");
  EXPECT_EQ(FormatLogTime(fine), "2024-05-01 13:45:07.123");  // truncated, not rounded
  EXPECT_EQ(FormatFileDay(Make(987, 1, 9, 0, 0, 0, 0, DateTimeKind::Utc)), "09870109");
}

struct ParseCase {
  const char* Text;
  const char* Expected;  // FormatRoundTrip of the result; nullptr: rejected
};

void ExpectParses(const ParseCase* begin, const ParseCase* end,
                  std::optional<DateTime> (*parse)(std::string_view)) {
  for (const ParseCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string("\"") + c->Text + "\"");
    const auto parsed = parse(c->Text);
    if (c->Expected == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << FormatRoundTrip(*parsed);
    } else {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(FormatRoundTrip(*parsed), c->Expected);
    }
  }
}

TEST(DateTimeTest, ParseIso8601KeepsUnzonedClockAndConvertsOffsets) {
  const ParseCase cases[] = {
      {"2024-05-01", "2024-05-01T00:00:00.0000000"},
      {"2024-05-01T13:45", "2024-05-01T13:45:00.0000000"},
      {"2024-05-01T13:45:07", "2024-05-01T13:45:07.0000000"},
      {"2024-05-01T13:45:07.1", "2024-05-01T13:45:07.1000000"},
      {"2024-05-01T13:45:07.123456789Z", "2024-05-01T13:45:07.1234567Z"},
      {"2024-05-01T13:45:07z", "2024-05-01T13:45:07.0000000Z"},
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00.0000000Z"},
      {"2024-05-01T10:00:00+0200", "2024-05-01T08:00:00.0000000Z"},
      {"2024-05-01T10:00+02", "2024-05-01T08:00:00.0000000Z"},
      {"2024-05-01T01:00:00-05:30", "2024-05-01T06:30:00.0000000Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00.0000000Z"},
      {"9999-12-31T23:59:59.9999999Z", "9999-12-31T23:59:59.9999999Z"},
      {"", nullptr},
      {"2024-5-01", nullptr},
      {"2024-05-01T", nullptr},
      {"2024-05-01T13", nullptr},
      {"2024-05-01T24:00", nullptr},
      {"2024-05-01T13:60", nullptr},
      {"2024-05-01T13:45:60", nullptr},
      {"2024-02-30", nullptr},
      {"2024-05-01T13:45:07.", nullptr},
      {"2024-05-01T13:45:07Zx", nullptr},
      {"2024-05-01T13:45:07+02:60", nullptr},
      {"2024-05-01T13:45:07+15:00", nullptr},
      {"2024-05-01 13:45", nullptr},
      {" 2024-05-01", nullptr},
      {"2024-05-01Z", nullptr},
      {"0001-01-01T00:00:00+01:00", nullptr},  // before the first representable instant
      {"9999-12-31T23:00:00-01:00", nullptr},  // after the last
  };
  ExpectParses(std::begin(cases), std::end(cases), ParseIso8601);
  EXPECT_EQ(ParseIso8601("2024-05-01T13:45")->Kind, DateTimeKind::Unspecified);
}

TEST(DateTimeTest, ParseArgumentDateReadsIsoAndMonthDayYearAsUtc) {
  const ParseCase cases[] = {
      {"  2024-05-01\t", "2024-05-01T00:00:00.0000000Z"},
      {"2024-05-01 13:45:07", "2024-05-01T13:45:07.0000000Z"},
      {"2024-05-01T13:45:07.5", "2024-05-01T13:45:07.5000000Z"},
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00.0000000Z"},
      {"5/1/2024", "2024-05-01T00:00:00.0000000Z"},
      {"05/01/2024 13:45:07", "2024-05-01T13:45:07.0000000Z"},
      {"5/1/2024 1:45 PM", "2024-05-01T13:45:00.0000000Z"},
      {"12/31/2024 12:00:00 AM", "2024-12-31T00:00:00.0000000Z"},
      {"12/31/2024 12:30pm", "2024-12-31T12:30:00.0000000Z"},
      {"1/2/2024 13:45:07.25", "2024-01-02T13:45:07.2500000Z"},
      {"5/1/2024 10:00 +02:00", "2024-05-01T08:00:00.0000000Z"},
      {"5/1/2024 10:00 AM Z", "2024-05-01T10:00:00.0000000Z"},
      {"", nullptr},
      {"   ", nullptr},
      {"tomorrow", nullptr},
      {"13/1/2024", nullptr},
      {"2/30/2024", nullptr},
      {"5/1/24", nullptr},
      {"5/1/2024 13:00 PM", nullptr},
      {"5/1/2024 0:30 AM", nullptr},
      {"5/1/2024 10", nullptr},
      {"5/1/2024 10:00 XM", nullptr},
      {"2024-05-01 extra", nullptr},
  };
  ExpectParses(std::begin(cases), std::end(cases), ParseArgumentDate);
}

// Points the process's time zone at `zone` for one test and restores it after.
class LocalTimeTest : public ::testing::Test {
 protected:
  void UseZone(const char* zone) { test::UseTimeZone(zone); }
  void TearDown() override { test::RestoreTimeZone(); }
};

TEST_F(LocalTimeTest, ConvertsThroughAZoneTwoHoursEast) {
  UseZone("Etc/GMT-2");  // POSIX sign convention: two hours east of UTC
  const DateTime local = Make(2024, 5, 1, 10, 0, 0, 0, DateTimeKind::Local);
  EXPECT_EQ(local.ToUtc(), Make(2024, 5, 1, 8, 0, 0, 0, DateTimeKind::Utc));
  EXPECT_EQ(local.OffsetMinutes(), 120);
  EXPECT_EQ(FormatRoundTrip(local), "2024-05-01T10:00:00.0000000+02:00");
  EXPECT_EQ(Make(2024, 5, 1, 8, 0, 0, 0, DateTimeKind::Utc).ToLocal(), local);

  // Only Local values move; the others keep their clock value.
  const DateTime plain = Make(2024, 5, 1, 10, 0, 0, 0, DateTimeKind::Unspecified);
  EXPECT_EQ(plain.ToUtc(), Make(2024, 5, 1, 10, 0, 0, 0, DateTimeKind::Utc));
  EXPECT_EQ(plain.ToUtc().ToUtc(), plain.ToUtc());
  EXPECT_EQ(plain.OffsetMinutes(), 0);
}

TEST_F(LocalTimeTest, FollowsSummerTimeAndWesternOffsets) {
  UseZone("Europe/Berlin");
  EXPECT_EQ(Make(2024, 7, 1, 12, 0, 0, 0, DateTimeKind::Local).ToUtc(),
            Make(2024, 7, 1, 10, 0, 0, 0, DateTimeKind::Utc));
  EXPECT_EQ(Make(2024, 1, 15, 12, 0, 0, 5, DateTimeKind::Local).ToUtc(),
            Make(2024, 1, 15, 11, 0, 0, 5, DateTimeKind::Utc));

  UseZone("Etc/GMT+5");
  const DateTime west = Make(2024, 1, 1, 2, 30, 0, 0, DateTimeKind::Local);
  EXPECT_EQ(FormatRoundTrip(west), "2024-01-01T02:30:00.0000000-05:00");
  EXPECT_EQ(west.ToUtc(), Make(2024, 1, 1, 7, 30, 0, 0, DateTimeKind::Utc));
}

}  // namespace
}  // namespace quenvira
