#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quenvira {

// A pending feature-usage record. Nothing in the library adds one; the store stays empty.
struct FeatureUsageData {
  std::string FeatureName;
  int Count = 0;
};

// Process-wide periodic synchronisation of feature usage. It never sends anything: billable use
// goes through usage reports and meter debits.
struct FeatureUsageTracker {
  // Replaces any running timer. With autoSync, starts one that first fires one interval from now
  // (30 minutes when none is given) and then every interval; zero fires once at once. A negative
  // interval is an ArgumentError.
  static void Enable(bool autoSync, std::optional<std::chrono::minutes> interval = std::nullopt);
  // True when there was nothing to sync.
  static bool SyncUsageData();

  // For tests: how many timer ticks have run, and the interval of the running timer.
  static long TickCountForTesting();
  static std::optional<std::chrono::milliseconds> RunningIntervalForTesting();
  // For tests: a timer with a sub-minute period.
  static void EnableWithPeriodForTesting(std::chrono::milliseconds period);
  // For tests: no timer and no ticks counted, as in a fresh process.
  static void ResetForTesting();
};

}  // namespace quenvira
