#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quenvira {

// Bytes as lower-case hexadecimal digits, two a byte: digests, identifiers.
std::string LowerHex(std::span<const std::uint8_t> bytes);

}  // namespace quenvira
