#include "platform/crypto.h"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace quenvira::platform {
namespace {

// SHA-256 fetched from the provider once. With EVP_sha256() every call looks the method up again
// under OpenSSL's method-store lock, and a fork() child whose parent had another thread inside that
// lock would wait on it for ever the first time it hashes.
const EVP_MD* Sha256Method() {
  static const EVP_MD* const method = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return method;
}

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, Sha256Method(), nullptr) != 1 ||
      length != digest.size())
    throw std::runtime_error("SHA-256 is not available");
  return digest;
}

Sha256Digest HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  static const unsigned char none = 0;  // OpenSSL wants a valid pointer even for zero bytes
  if (!HMAC(Sha256Method(), key.empty() ? &none : key.data(), static_cast<int>(key.size()),
            data.empty() ? &none : data.data(), data.size(), digest.data(), &length) ||
      length != digest.size())
    throw std::runtime_error("HMAC-SHA256 is not available");
  return digest;
}

bool FillRandom(std::span<std::uint8_t> out) noexcept {
  return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace quenvira::platform
