#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quenvira::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of `data`. Throws std::runtime_error when the system cannot compute it.
Sha256Digest Sha256(std::span<const std::uint8_t> data);
// HMAC-SHA256 of `data` under `key`. Throws std::runtime_error when the system cannot compute it.
Sha256Digest HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
// Fills `out` from the system's cryptographic generator; false when it gives none.
bool FillRandom(std::span<std::uint8_t> out) noexcept;

}  // namespace quenvira::platform
