#include "platform/device_id.h"

#include <array>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/hmac.h>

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
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(kApplicationId);
  if (!HMAC(EVP_sha256(), machineId.data(), static_cast<int>(machineId.size()), data,
            sizeof(kApplicationId) - 1, digest.data(), &length))
    return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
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
