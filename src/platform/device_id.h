#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quenvira::platform {

// An opaque identifier of this device for this application: an HMAC-SHA256 keyed by the machine
// id over a fixed application id, as 64 lower-case hex digits. The raw machine id never leaves.
// None when the machine id cannot be read. Worked out afresh on every call.
std::optional<std::string> DeviceIdentifier();

namespace detail {
// Lets tests make the provider answer as they like (none, a fixed text); an empty function
// restores the real provider.
void SetDeviceIdentifierProviderForTesting(std::function<std::optional<std::string>()> provider);
// The digest itself, for a given machine id.
std::string DeriveDeviceIdentifier(const std::string& machineId);
}  // namespace detail

}  // namespace quenvira::platform
