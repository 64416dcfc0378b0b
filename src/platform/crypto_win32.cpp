#include "platform/crypto.h"

#include <windows.h>
// after windows.h, which defines its types
#include <bcrypt.h>

#include <stdexcept>

namespace quenvira::platform {
namespace {

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// Algorithm handles may serve any number of threads at once; each is opened on first use and
// kept for the life of the process.
BCRYPT_ALG_HANDLE OpenSha256(bool hmac) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                             hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0)))
    return nullptr;
  return handle;
}

Sha256Digest Digest(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                    bool hmac) {
  static const BCRYPT_ALG_HANDLE plain = OpenSha256(false);
  static const BCRYPT_ALG_HANDLE keyed = OpenSha256(true);
  const BCRYPT_ALG_HANDLE algorithm = hmac ? keyed : plain;
  Sha256Digest digest{};
  static UCHAR none = 0;  // CNG wants a valid pointer even for zero bytes
  auto* secret = key.empty() ? &none : const_cast<PUCHAR>(key.data());
  auto* input = data.empty() ? &none : const_cast<PUCHAR>(data.data());
  if (algorithm == nullptr ||
      !Succeeded(BCryptHash(
          algorithm, hmac ? secret : nullptr, hmac ? static_cast<ULONG>(key.size()) : 0, input,
          static_cast<ULONG>(data.size()), digest.data(), static_cast<ULONG>(digest.size()))))
    throw std::runtime_error(hmac ? "HMAC-SHA256 is not available" : "SHA-256 is not available");
  return digest;
}

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
  return Digest({}, data, false);
}

Sha256Digest HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  return Digest(key, data, true);
}

bool FillRandom(std::span<std::uint8_t> out) noexcept {
  if (out.empty()) return true;
  return Succeeded(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace quenvira::platform
