#pragma once

#include <string>

namespace quenvira::detail {

// The device identifier that the usage and meter requests carry, asked of the provider once per
// process under a lock and kept; "" when the provider has none or fails, which is kept too.
std::string CachedHardwareId();

// Forgets the stored device identifier so that the next lookup asks the provider again.
void ResetHardwareIdForTesting();

}  // namespace quenvira::detail
