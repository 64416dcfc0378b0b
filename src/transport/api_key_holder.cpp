#include "transport/api_key_holder.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quenvira::detail {
namespace {

struct KeyState {
  std::mutex keyLock;
  const std::string* key = nullptr;  // null: not read yet; one of `values`
  // Every key ever installed, kept for the process, so that a thread's copy of the pointer stays
  // valid after the key changes. Grows only with the number of distinct keys.
  std::vector<std::unique_ptr<const std::string>> values;
  std::atomic<std::uint64_t> version{0};  // raised under keyLock whenever `key` changes, also
                                          // to none: per-thread copies check it
  std::mutex loaderLock;                  // one load at a time
  std::function<std::optional<std::string>()> loader;

  std::mutex configurationLock;
  std::optional<InstalledConfiguration> lastConfiguration;
  std::map<std::string, std::string, std::less<>> keyOfEndpoint;  // grows with the endpoints used

  const std::string* Load() {
    std::lock_guard guard(keyLock);
    return key;
  }
  void Install(std::string value) {  // under keyLock
    const std::string* kept = nullptr;
    for (const auto& known : values)
      if (*known == value) kept = known.get();
    if (!kept)
      kept = values.emplace_back(std::make_unique<const std::string>(std::move(value))).get();
    key = kept;
    version.fetch_add(1, std::memory_order_release);
  }
};

// Each thread's copy of the key and the version it belongs to: a request reads the key without
// taking the lock or writing anything shared while the key stays the same. Trivially destructible
// on purpose: a thread's end runs no destructor (MinGW's thread-exit destructors of thread_local
// objects crashed under Wine when the outbox sender's threads ended).
struct CachedKey {
  std::uint64_t version = 0;  // 0: nothing cached
  const std::string* key = nullptr;
};
thread_local CachedKey t_cached;

KeyState& State() {
  static KeyState* state = new KeyState();  // lives until the process ends
  return *state;
}

}  // namespace

void ApiKeyHolder::Set(std::string key) {
  auto& state = State();
  std::lock_guard guard(state.keyLock);
  if (state.key && *state.key == key) return;  // the same key: nothing to tell the readers
  state.Install(std::move(key));
}

std::optional<InstalledConfiguration> ApiKeyHolder::RecordConfiguration(std::uint64_t client,
                                                                        std::string endpoint,
                                                                        std::string key) {
  auto& state = State();
  std::lock_guard guard(state.configurationLock);
  state.keyOfEndpoint.insert_or_assign(endpoint, key);
  auto previous = std::exchange(
      state.lastConfiguration, InstalledConfiguration{client, std::move(endpoint), std::move(key)});
  if (previous && previous->Client == client) return std::nullopt;
  return previous;
}

std::optional<std::string> ApiKeyHolder::KeyFor(std::string_view endpoint) {
  auto& state = State();
  std::lock_guard guard(state.configurationLock);
  const auto found = state.keyOfEndpoint.find(endpoint);
  if (found == state.keyOfEndpoint.end()) return std::nullopt;
  return found->second;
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
  if (const std::string* key = state.Load()) return *key;
  if (!state.loader) return std::nullopt;
  auto loaded = state.loader();
  if (!loaded) return std::nullopt;
  std::lock_guard guard(state.keyLock);
  // A key installed while the loader ran is newer than the file's; it stays.
  if (!state.key) state.Install(std::move(*loaded));
  return *state.key;
}

std::uint64_t ApiKeyHolder::Version() {
  return State().version.load(std::memory_order_acquire);
}

void ApiKeyHolder::SetLoader(std::function<std::optional<std::string>()> loader) {
  auto& state = State();
  std::lock_guard guard(state.loaderLock);
  state.loader = std::move(loader);
}

void ApiKeyHolder::ResetForTesting() {
  auto& state = State();
  std::function<std::optional<std::string>()> loader;
  {
    std::lock_guard loading(state.loaderLock);
    loader.swap(state.loader);
    std::lock_guard guard(state.keyLock);
    state.key = nullptr;
    // Every thread's copy is stale now.
    state.version.fetch_add(1, std::memory_order_release);
  }
  std::lock_guard guard(state.configurationLock);
  state.lastConfiguration.reset();
  state.keyOfEndpoint.clear();
}

}  // namespace quenvira::detail
