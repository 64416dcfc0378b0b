#include "platform/digest.h"

#include <cstdint>

#include "core/hex.h"
#include "platform/crypto.h"

namespace quenvira::platform {

std::string Sha256Hex(std::string_view bytes) {
  const auto digest = Sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return LowerHex(digest);
}

}  // namespace quenvira::platform
