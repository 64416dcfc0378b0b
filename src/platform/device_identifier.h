#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quenvira {

// An opaque identifier of this device for this application: an HMAC-SHA256 keyed by the machine
// id over a fixed application id, as 64 lower-case hex digits. The raw machine id never leaves.
// None when the machine id cannot be read. Worked out afresh on every call.
std::optional<std::string> DeviceIdentifier();

namespace detail {

// The device identifier that the usage and meter requests carry, asked of the provider once per
// process under a lock and kept; "" when the provider has none or fails, which is kept too.
std::string CachedHardwareId();

// Forgets the stored device identifier so that the next lookup asks the provider again.
void ResetHardwareIdForTesting();
// Lets tests make the provider answer as they like (none, a fixed text); an empty function
// restores the real provider.
void SetDeviceIdentifierProviderForTesting(std::function<std::optional<std::string>()> provider);
// The digest itself, for a given machine id.
std::string DeriveDeviceIdentifier(const std::string& machineId);

}  // namespace detail
}  // namespace quenvira
