#include "transport/api_key_holder.h"

#include <memory>
#include <mutex>

namespace quenvira::detail {
namespace {

struct KeyState {
  std::mutex keyLock;
  std::shared_ptr<const std::string> key;  // null: not read yet
  std::mutex loaderLock;                   // one load at a time
  std::function<std::optional<std::string>()> loader;

  std::shared_ptr<const std::string> Load() {
    std::lock_guard guard(keyLock);
    return key;
  }
};

KeyState& State() {
  static KeyState* state = new KeyState();  // lives until the process ends
  return *state;
}

}  // namespace

void ApiKeyHolder::Set(std::string key) {
  auto value = std::make_shared<const std::string>(std::move(key));
  auto& state = State();
  std::lock_guard guard(state.keyLock);
  state.key.swap(value);
}

std::optional<std::string> ApiKeyHolder::Get() {
  auto& state = State();
  if (auto key = state.Load()) return *key;
  std::lock_guard loading(state.loaderLock);
  if (auto key = state.Load()) return *key;
  if (!state.loader) return std::nullopt;
  auto loaded = state.loader();
  if (!loaded) return std::nullopt;
  auto value = std::make_shared<const std::string>(std::move(*loaded));
  std::lock_guard guard(state.keyLock);
  // A key installed while the loader ran is newer than the file's; it stays.
  if (!state.key) state.key = std::move(value);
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
  }
}

}  // namespace quenvira::detail
