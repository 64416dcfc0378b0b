#include "transport/api_key_holder.h"

#include <memory>
#include <mutex>

#include "core/shared_holder.h"

namespace quenvira::detail {
namespace {

struct KeyState {
  SharedHolder<const std::string> key;
  std::mutex loaderLock;
  std::function<std::optional<std::string>()> loader;
};

KeyState& State() {
  static KeyState* state = new KeyState();  // lives until the process ends
  return *state;
}

}  // namespace

void ApiKeyHolder::Set(std::string key) {
  State().key.Store(std::make_shared<const std::string>(std::move(key)));
}

std::optional<std::string> ApiKeyHolder::Get() {
  auto& state = State();
  if (auto key = state.key.Load()) return *key;
  std::lock_guard guard(state.loaderLock);
  if (auto key = state.key.Load()) return *key;
  if (!state.loader) return std::nullopt;
  auto loaded = state.loader();
  if (!loaded) return std::nullopt;
  Set(*loaded);
  return loaded;
}

void ApiKeyHolder::SetLoader(std::function<std::optional<std::string>()> loader) {
  std::lock_guard guard(State().loaderLock);
  State().loader = std::move(loader);
}

}  // namespace quenvira::detail
