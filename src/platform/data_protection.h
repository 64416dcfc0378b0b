#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenvira::platform {

// Protection refused or failed: damaged or foreign data, wrong entropy, unusable key material.
class DataProtectionError : public std::runtime_error {
 public:
  explicit DataProtectionError(const std::string& message) : std::runtime_error(message) {}
};

// Protects `data` so that only the current user on this machine, passing the same `entropy`, can
// recover it. Throws DataProtectionError (or std::system_error when the key cannot be stored).
std::vector<std::uint8_t> ProtectForCurrentUser(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> entropy);

// The reverse of ProtectForCurrentUser; throws DataProtectionError unless `blob` was protected for
// this user on this machine with the same entropy and is unchanged.
std::vector<std::uint8_t> UnprotectForCurrentUser(
    std::span<const std::uint8_t> blob, std::optional<std::span<const std::uint8_t>> entropy);

}  // namespace quenvira::platform
