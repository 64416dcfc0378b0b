#pragma once

#include <chrono>
#include <stop_token>

namespace quenvira::detail {

// One kind of work that the library runs on threads of its own (the worker pool, the tracker's
// timer, ...). Each is a process-wide object that lives until the process ends. None of these
// functions may throw.
class BackgroundActivity {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  virtual ~BackgroundActivity() = default;

  // Process exit, step 1: take no new work from now on.
  virtual void RequestStop() = 0;
  // Step 2: give running work until `until` to end by itself; returns at once when idle.
  virtual void WaitIdle(Deadline until) = 0;
  // Step 3, after BackgroundWork::ExitToken() was stopped: join every thread that ends by
  // `until`; one still running then is left alone (the exit goes on without it).
  virtual void Join(Deadline until) = 0;
  // In the child right after fork(): none of the parent's threads exist there, and the locks
  // and condition variables they used may be in any state. Start afresh without touching them.
  virtual void ForgetAfterFork() = 0;
};

// The registry of background work and the process's life cycle around it:
// - exit: every activity stops taking work, running work gets a grace of kExitGrace to end,
//   then ExitToken() is stopped (in-flight transfers are cancelled) and threads are joined,
//   waiting at most kExitJoinLimit more. All this runs before the TLS library is torn down;
//   afterwards nothing of the library runs, and new work is dropped.
// - fork: the child starts with every activity empty (ForgetAfterFork).
// - unload: the first registration pins the library, so its code is never unmapped under a
//   thread it started.
struct BackgroundWork {
  static constexpr std::chrono::milliseconds kExitGrace{1000};
  static constexpr std::chrono::milliseconds kExitJoinLimit{1000};

  // Call before an activity starts its first thread (repeated calls are fine). False when the
  // process is exiting: start no thread then.
  static bool Register(BackgroundActivity& activity);
  // Keeps the library loaded until the process ends and installs the exit and fork hooks; for
  // process-wide resources that must outlive a dlclose (connections, descriptors). Idempotent.
  static void KeepLoaded();
  // Stopped at exit once the grace is over; background transfers take it as their cancellation.
  static std::stop_token ExitToken();
  // True from the start of the exit sequence on.
  static bool Exiting();

  // The exit sequence itself; runs once (the exit hook calls it). Public for tests.
  static void StopAllForExit();
};

}  // namespace quenvira::detail
