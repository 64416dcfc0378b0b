#include "platform/device_id.h"

#include <mutex>

#include "platform/crypto.h"
#include "platform/machine_id.h"

namespace quenvira::platform {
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

}  // namespace

namespace detail {

void SetDeviceIdentifierProviderForTesting(std::function<std::optional<std::string>()> provider) {
  auto& state = Override();
  std::lock_guard guard(state.lock);
  state.provider = std::move(provider);
}

std::string DeriveDeviceIdentifier(const std::string& machineId) {
  const auto* key = reinterpret_cast<const std::uint8_t*>(machineId.data());
  const auto* data = reinterpret_cast<const std::uint8_t*>(kApplicationId);
  Sha256Digest digest;
  try {
    digest = HmacSha256({key, machineId.size()}, {data, sizeof(kApplicationId) - 1});
  } catch (const std::exception&) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const auto byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

}  // namespace detail

std::optional<std::string> DeviceIdentifier() {
  std::function<std::optional<std::string>()> provider;
  {
    auto& state = Override();
    std::lock_guard guard(state.lock);
    provider = state.provider;
  }
  if (provider) return provider();
  const auto machineId = MachineId();
  if (!machineId || machineId->empty()) return std::nullopt;
  auto identifier = detail::DeriveDeviceIdentifier(*machineId);
  if (identifier.empty()) return std::nullopt;
  return identifier;
}

}  // namespace quenvira::platform
