#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quenvira {

// The operating system's per-user data protection: what Protect makes only the same user on the
// same machine, passing the same entropy, can Unprotect.
class LocalDataProtector {
 public:
  // Throws ArgumentError naming "data" when data is missing; protection failures propagate.
  static std::vector<std::uint8_t> Protect(
      const std::optional<std::vector<std::uint8_t>>& data,
      const std::optional<std::vector<std::uint8_t>>& entropy = std::nullopt);
  // Throws when the data was not protected for this user and entropy, or is damaged.
  static std::vector<std::uint8_t> Unprotect(
      const std::optional<std::vector<std::uint8_t>>& data,
      const std::optional<std::vector<std::uint8_t>>& entropy = std::nullopt);
};

}  // namespace quenvira
