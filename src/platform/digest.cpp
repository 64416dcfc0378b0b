#include "platform/digest.h"

#include <cstdint>

#include "platform/crypto.h"

namespace quenvira::platform {

std::string Sha256Hex(std::string_view bytes) {
  const auto digest = Sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const auto byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  return hex;
}

}  // namespace quenvira::platform
