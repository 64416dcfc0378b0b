#include "usage/feature_usage_tracker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/background_work.h"
#include "core/errors.h"
#include "core/worker_pool.h"
#include "logging/null_license_logger.h"

namespace quenvira {
namespace {

struct TrackerState {
  std::mutex timerLock;
  std::jthread timer;
  std::optional<std::chrono::milliseconds> interval;
  std::mutex storeLock;
  std::vector<FeatureUsageData> store;
  std::atomic<long> ticks{0};
};

TrackerState*& StateSlot() {
  static TrackerState* state = new TrackerState();  // lives until the process ends
  return state;
}

TrackerState& State() {
  return *StateSlot();
}

// The timer thread as background work: stopped and joined at exit, forgotten in a fork child.
class TimerActivity final : public detail::BackgroundActivity {
 public:
  void RequestStop() override {
    std::lock_guard guard(State().timerLock);
    State().timer.request_stop();
  }
  void WaitIdle(Deadline) override {}
  void Join(Deadline) override {
    std::jthread timer;
    {
      std::lock_guard guard(State().timerLock);
      timer = std::move(State().timer);
    }
    // The timer thread sees a stop within 100 ms; a tick runs no I/O of its own.
    if (timer.joinable() && timer.get_id() == std::this_thread::get_id()) timer.detach();
  }
  void ForgetAfterFork() override {
    // The parent's timer thread does not exist here; its state is abandoned untouched.
    StateSlot() = new TrackerState();
  }
};

TimerActivity& Activity() {
  static TimerActivity* const activity = new TimerActivity();  // lives until the process ends
  return *activity;
}

ILicenseLogger& Logger() {
  return *NullLicenseLogger::Instance();
}

// The stop token is asked every slice rather than handed to a wait: a wait given a token
// registers a stop_callback, and one destroyed while the stopping thread still runs it may never
// return (see EitherToken). An idle timer thread so wakes ten times a second.
constexpr std::chrono::milliseconds kTimerStopSlice{100};

void RunTimer(std::stop_token stop, std::chrono::milliseconds period) {
  auto next = std::chrono::steady_clock::now() + period;
  while (!stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now < next) {
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(next - now, kTimerStopSlice));
      continue;
    }
    State().ticks.fetch_add(1);
    FeatureUsageTracker::SyncUsageData();
    next += period;
  }
}

void StartTimer(std::optional<std::chrono::milliseconds> period) {
  auto& state = State();
  std::jthread old;
  {
    std::lock_guard guard(state.timerLock);
    old = std::move(state.timer);
    state.interval = period;
    if (period && period->count() == 0) {
      // A zero period fires once at once: one pool task, no timer thread.
      detail::WorkerPool::Shared().Post([] {
        State().ticks.fetch_add(1);
        FeatureUsageTracker::SyncUsageData();
      });
    } else if (period && detail::BackgroundWork::Register(Activity())) {
      state.timer = std::jthread(RunTimer, *period);
    }
  }
  if (old.joinable()) {
    old.request_stop();
    if (old.get_id() == std::this_thread::get_id())
      old.detach();
    else
      old.join();
  }
}

}  // namespace

void FeatureUsageTracker::Enable(bool autoSync, std::optional<std::chrono::minutes> interval) {
  if (interval && interval->count() < 0)
    throw ArgumentError(
        "period",
        "Number must be either non-negative and less than or equal to Int32.MaxValue "
        "or -1.");
  StartTimer(autoSync ? std::optional<std::chrono::milliseconds>(
                            interval.value_or(std::chrono::minutes(30)))
                      : std::nullopt);
  Logger().Log(LicenseLogLevel::Information, "Feature usage tracking enabled. Auto-sync: {0}",
               {autoSync});
}

bool FeatureUsageTracker::SyncUsageData() {
  bool empty;
  {
    std::lock_guard guard(State().storeLock);
    empty = State().store.empty();
  }
  if (empty) {
    Logger().Log(LicenseLogLevel::Debug, "No usage data to sync", nullptr);
    return true;
  }
  Logger().Log(
      LicenseLogLevel::Warning,
      "Usage sync via POST /usage/sync is obsolete and was not sent. For billable metering "
      "use MeterManager.ConsumeAsync with MeterManager.CreateOperationId().",
      nullptr);
  return false;
}

long FeatureUsageTracker::TickCountForTesting() {
  return State().ticks.load();
}

std::optional<std::chrono::milliseconds> FeatureUsageTracker::RunningIntervalForTesting() {
  std::lock_guard guard(State().timerLock);
  return State().timer.joinable() ? State().interval : std::nullopt;
}

void FeatureUsageTracker::EnableWithPeriodForTesting(std::chrono::milliseconds period) {
  StartTimer(period);
}

void FeatureUsageTracker::ResetForTesting() {
  StartTimer(std::nullopt);
  State().ticks = 0;
}

}  // namespace quenvira
