#include "usage/device_identifier.h"

#include <mutex>
#include <optional>

#include "platform/device_id.h"

namespace quenvira::detail {
namespace {

struct HardwareIdCache {
  std::mutex lock;
  std::optional<std::string> value;  // "" once the provider had none
};

HardwareIdCache& HardwareId() {
  static auto* cache = new HardwareIdCache();  // lives until process end
  return *cache;
}

}  // namespace

std::string CachedHardwareId() {
  auto& cache = HardwareId();
  std::lock_guard guard(cache.lock);
  if (!cache.value) {
    try {
      cache.value = platform::DeviceIdentifier().value_or("");
    } catch (...) {
      cache.value = std::string();
    }
  }
  return *cache.value;
}

void ResetHardwareIdForTesting() {
  auto& cache = HardwareId();
  std::lock_guard guard(cache.lock);
  cache.value.reset();
}

}  // namespace quenvira::detail
