#pragma once

#include <cstdint>

namespace quenvira::detail {

// Ticks of 1970-01-01T00:00:00.
inline constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;

struct CivilDate {
  int Year;
  int Month;
  int Day;
};

std::int64_t DaysFromCivil(int year, int month, int day);  // days from 1970-01-01
CivilDate CivilFromDays(std::int64_t daysSince1970);
int DaysInMonth(int year, int month);
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);

// Of a DateTime's Ticks (100 ns since 0001-01-01): its calendar date, and the ticks into its day.
CivilDate CivilDateOfTicks(std::int64_t ticks);
std::int64_t TimeOfDayTicks(std::int64_t ticks);

}  // namespace quenvira::detail
