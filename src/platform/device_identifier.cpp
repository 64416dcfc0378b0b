#include "platform/device_identifier.h"

#include <cstdint>
#include <exception>
#include <mutex>

#include "core/hex.h"
#include "platform/crypto.h"
#include "platform/machine_id.h"

namespace quenvira {
namespace {

// Fixed per application, so two applications on one machine see different identifiers.
constexpr char kApplicationId[] = "quenvira-native-sdk/device-id/v1";

struct ProviderOverride {
  std::mutex lock;
  std::function<std::optional<std::string>()> provider;
};

ProviderOverride& Override() {
  static ProviderOverride* state = new ProviderOverride();  // lives until the process ends
  return *state;
}

struct HardwareIdCache {
  std::mutex lock;
  std::optional<std::string> value;  // "" once the provider had none
};

HardwareIdCache& HardwareId() {
  static auto* cache = new HardwareIdCache();  // lives until process end
  return *cache;
}

}  // namespace

std::optional<std::string> DeviceIdentifier() {
  std::function<std::optional<std::string>()> provider;
  {
    auto& state = Override();
    std::lock_guard guard(state.lock);
    provider = state.provider;
  }
  if (provider) return provider();
  const auto machineId = platform::MachineId();
  if (!machineId || machineId->empty()) return std::nullopt;
  auto identifier = detail::DeriveDeviceIdentifier(*machineId);
  if (identifier.empty()) return std::nullopt;
  return identifier;
}

namespace detail {

std::string CachedHardwareId() {
  auto& cache = HardwareId();
  std::lock_guard guard(cache.lock);
  if (!cache.value) {
    try {
      cache.value = DeviceIdentifier().value_or("");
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

void SetDeviceIdentifierProviderForTesting(std::function<std::optional<std::string>()> provider) {
  auto& state = Override();
  std::lock_guard guard(state.lock);
  state.provider = std::move(provider);
}

std::string DeriveDeviceIdentifier(const std::string& machineId) {
  const auto* key = reinterpret_cast<const std::uint8_t*>(machineId.data());
  const auto* data = reinterpret_cast<const std::uint8_t*>(kApplicationId);
  try {
    return LowerHex(
        platform::HmacSha256({key, machineId.size()}, {data, sizeof(kApplicationId) - 1}));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace detail
}  // namespace quenvira
