#include "transport/api_key_holder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quenvira::detail {
namespace {

struct KeyState {
  std::mutex keyLock;
  std::shared_ptr<const std::string> key;  // null: not read yet
  std::atomic<std::uint64_t> version{0};   // raised under keyLock whenever `key` changes, also
                                           // to none: per-thread copies check it
  std::mutex loaderLock;                   // one load at a time
  std::function<std::optional<std::string>()> loader;

  std::shared_ptr<const std::string> Load() {
    std::lock_guard guard(keyLock);
    return key;
  }
  void Install(std::shared_ptr<const std::string> value) {  // under keyLock
    key = std::move(value);
    version.fetch_add(1, std::memory_order_release);
  }
};

// Each thread's copy of the key and the version it belongs to: a request reads the key without
// taking the lock or writing anything shared while the key stays the same.
struct CachedKey {
  std::uint64_t version = 0;  // 0: nothing cached
  std::shared_ptr<const std::string> key;
};
thread_local CachedKey t_cached;

KeyState& State() {
  static KeyState* state = new KeyState();  // lives until the process ends
  return *state;
}

}  // namespace

void ApiKeyHolder::Set(std::string key) {
  auto value = std::make_shared<const std::string>(std::move(key));
  auto& state = State();
  std::lock_guard guard(state.keyLock);
  if (state.key && *state.key == *value) return;  // the same key: nothing to tell the readers
  value.swap(state.key);
  state.version.fetch_add(1, std::memory_order_release);
}

std::optional<std::string> ApiKeyHolder::Get() {
  auto& state = State();
  const std::uint64_t version = state.version.load(std::memory_order_acquire);
  if (version != 0 && t_cached.version == version && t_cached.key) return *t_cached.key;
  {
    std::lock_guard guard(state.keyLock);
    if (state.key) {
      t_cached = {state.version.load(std::memory_order_relaxed), state.key};
      return *state.key;
    }
  }
  std::lock_guard loading(state.loaderLock);
  if (auto key = state.Load()) return *key;
  if (!state.loader) return std::nullopt;
  auto loaded = state.loader();
  if (!loaded) return std::nullopt;
  auto value = std::make_shared<const std::string>(std::move(*loaded));
  std::lock_guard guard(state.keyLock);
  // A key installed while the loader ran is newer than the file's; it stays.
  if (!state.key) state.Install(std::move(value));
  return *state.key;
}

void ApiKeyHolder::SetLoader(std::function<std::optional<std::string>()> loader) {
  auto& state = State();
  std::lock_guard guard(state.loaderLock);
  state.loader = std::move(loader);
}

void ApiKeyHolder::ResetForTesting() {
  auto& state = State();
  std::function<std::optional<std::string>()> loader;
  std::shared_ptr<const std::string> key;
  {
    std::lock_guard loading(state.loaderLock);
    loader.swap(state.loader);
    std::lock_guard guard(state.keyLock);
    key.swap(state.key);
    // Every thread's copy is stale now.
    state.version.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace quenvira::detail
