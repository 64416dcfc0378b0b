#include "core/background_work.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/thread_slot.h"
#include "platform/process_hooks.h"

namespace quenvira::detail {
namespace {

struct Registry {
  std::mutex lock;  // held across fork() so the child never inherits it locked by another thread
  std::vector<BackgroundActivity*> activities;
  // One exit source per slot of threads: every transfer copies the exit token, and one shared
  // source would make concurrent calls write one reference count.
  std::array<std::stop_source, 16> exit;
  std::atomic<bool> exiting{false};
  std::once_flag hooksOnce;
};

Registry& State() {
  static Registry* const registry = new Registry();  // lives until the process ends
  return *registry;
}

std::vector<BackgroundActivity*> Snapshot() {
  std::lock_guard guard(State().lock);
  return State().activities;
}

void OnExit() {
  BackgroundWork::StopAllForExit();
}

void BeforeFork() {
  State().lock.lock();
}

void AfterForkInParent() {
  State().lock.unlock();
}

void AfterForkInChild() {
  // Only the forking thread exists here, and it holds the lock since BeforeFork.
  auto& state = State();
  for (auto* activity : state.activities)
    activity->ForgetAfterFork();
  state.lock.unlock();
}

}  // namespace

void BackgroundWork::KeepLoaded() {
  std::call_once(State().hooksOnce, [] {
    platform::PinThisLibrary();
    platform::ProcessHooks hooks;
    hooks.AtExit = OnExit;
    hooks.BeforeFork = BeforeFork;
    hooks.AfterForkInParent = AfterForkInParent;
    hooks.AfterForkInChild = AfterForkInChild;
    platform::InstallProcessHooks(hooks);
  });
}

bool BackgroundWork::Register(BackgroundActivity& activity) {
  KeepLoaded();
  auto& state = State();
  std::lock_guard guard(state.lock);
  if (state.exiting.load()) return false;
  if (std::find(state.activities.begin(), state.activities.end(), &activity) ==
      state.activities.end())
    state.activities.push_back(&activity);
  return true;
}

std::stop_token BackgroundWork::ExitToken() {
  auto& exit = State().exit;
  return exit[ThreadSlot() % exit.size()].get_token();
}

bool BackgroundWork::Exiting() {
  return State().exiting.load();
}

void BackgroundWork::StopAllForExit() {
  auto& state = State();
  {
    std::lock_guard guard(state.lock);
    if (state.exiting.exchange(true)) return;
  }
  const auto activities = Snapshot();
  for (auto* activity : activities)
    activity->RequestStop();
  const auto graceEnd = std::chrono::steady_clock::now() + kExitGrace;
  for (auto* activity : activities)
    activity->WaitIdle(graceEnd);
  for (auto& exit : state.exit)
    exit.request_stop();
  const auto joinEnd = std::chrono::steady_clock::now() + kExitJoinLimit;
  for (auto* activity : activities)
    activity->Join(joinEnd);
}

}  // namespace quenvira::detail
