#include "platform/data_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/machine_id.h"
#include "platform/paths.h"
#include "platform/private_files.h"

// Blob layout: version (1) | nonce (12) | AES-256-GCM ciphertext | tag (16). The additional
// authenticated data is the version byte followed by the caller's entropy, so a blob opens only
// with the entropy it was made with. The AES key is HMAC-SHA256 keyed by the user's random key
// file over a fixed label and the machine id: a blob copied to another user (other key file) or
// to another machine (other machine id) fails its tag.

namespace quenvira::platform {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::string_view kLabel = "quenvira-data-protection-v1";

// Key material that wipes itself when it goes out of scope.
struct SecretKey {
  std::array<std::uint8_t, kKeySize> bytes{};
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the key file; false when there is none. A file that is not a regular file of the current
// user, or that group or others may read or write, is refused rather than used.
bool ReadKeyFile(const std::filesystem::path& path, SecretKey& key) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return false;
    throw DataProtectionError("The protection key file cannot be opened or is not a regular file.");
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw DataProtectionError("The protection key file is not private to the current user.");
  }
  if (info.st_size != static_cast<off_t>(kKeySize)) {
    throw DataProtectionError("The protection key file is damaged.");
  }
  std::size_t done = 0;
  while (done < kKeySize) {
    const auto got = ::read(file.fd, key.bytes.data() + done, kKeySize - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw DataProtectionError("The protection key file cannot be read.");
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void LoadOrCreateKeyFile(const std::filesystem::path& path, SecretKey& key) {
  if (ReadKeyFile(path, key)) return;
  CreatePrivateFolders(path.parent_path());
  {
    SecretKey fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1) {
      throw DataProtectionError("No random bytes for a new protection key.");
    }
    // When another process creates the file first, its key wins and is read back below.
    PublishFileIfAbsent(path, fresh.bytes);
  }
  if (!ReadKeyFile(path, key)) throw DataProtectionError("The protection key file vanished.");
}

void DeriveCipherKey(const SecretKey& fileKey, SecretKey& cipherKey) {
  std::string message(kLabel);
  message.push_back('\0');
  // A marker byte keeps "no machine id" apart from any id.
  if (auto id = MachineId()) {
    message.push_back('\1');
    message += *id;
  } else {
    message.push_back('\0');
  }
  unsigned int length = 0;
  const auto* result =
      HMAC(EVP_sha256(), fileKey.bytes.data(), static_cast<int>(fileKey.bytes.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(),
           cipherKey.bytes.data(), &length);
  OPENSSL_cleanse(message.data(), message.size());
  if (result == nullptr || length != kKeySize) {
    throw DataProtectionError("The protection key cannot be derived.");
  }
}

std::vector<std::uint8_t> AdditionalData(std::optional<std::span<const std::uint8_t>> entropy) {
  std::vector<std::uint8_t> aad(1 + (entropy ? entropy->size() : 0));
  aad[0] = kVersion;
  if (entropy) std::copy(entropy->begin(), entropy->end(), aad.begin() + 1);
  return aad;
}

// OpenSSL wants a valid pointer even for zero bytes.
const unsigned char* Bytes(std::span<const std::uint8_t> bytes) {
  static const unsigned char none = 0;
  return bytes.empty() ? &none : bytes.data();
}

// Where the current user's protection key lives.
std::filesystem::path ProtectionKeyPath() {
  // Without a local application-data folder the path is relative, as for the library's other
  // folders.
  const auto root = LocalAppDataFolder().value_or(std::filesystem::path());
  return root / "Quenvira" / "Quenvira.SDK" / "protection.key";
}

}  // namespace

std::vector<std::uint8_t> ProtectForCurrentUser(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> entropy) {
  SecretKey fileKey, cipherKey;
  LoadOrCreateKeyFile(ProtectionKeyPath(), fileKey);
  DeriveCipherKey(fileKey, cipherKey);

  std::vector<std::uint8_t> blob(1 + kNonceSize + data.size() + kTagSize);
  blob[0] = kVersion;
  auto* nonce = blob.data() + 1;
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
    throw DataProtectionError("No random bytes for a nonce.");
  }
  const auto aad = AdditionalData(entropy);
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  auto* out = blob.data() + 1 + kNonceSize;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cipherKey.bytes.data(), nonce) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), out, &length, Bytes(data), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out + data.size()) != 1) {
    throw DataProtectionError("The data cannot be protected.");
  }
  return blob;
}

std::vector<std::uint8_t> UnprotectForCurrentUser(
    std::span<const std::uint8_t> blob, std::optional<std::span<const std::uint8_t>> entropy) {
  if (blob.size() < 1 + kNonceSize + kTagSize) {
    throw DataProtectionError("The protected data is too short.");
  }
  if (blob[0] != kVersion) throw DataProtectionError("The protected data has an unknown version.");
  SecretKey fileKey, cipherKey;
  if (!ReadKeyFile(ProtectionKeyPath(), fileKey)) {
    throw DataProtectionError("The data was not protected for the current user.");
  }
  DeriveCipherKey(fileKey, cipherKey);

  const auto* nonce = blob.data() + 1;
  const auto cipherText = blob.subspan(1 + kNonceSize, blob.size() - 1 - kNonceSize - kTagSize);
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(blob.end() - kTagSize, blob.end(), tag.begin());
  const auto aad = AdditionalData(entropy);

  std::vector<std::uint8_t> data(cipherText.size() + 1);  // +1: never a zero-sized output buffer
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  int finalLength = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cipherKey.bytes.data(), nonce) !=
          1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) !=
          1 ||
      EVP_DecryptUpdate(ctx.get(), data.data(), &length, Bytes(cipherText),
                        static_cast<int>(cipherText.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), data.data() + length, &finalLength) != 1) {
    OPENSSL_cleanse(data.data(), data.size());
    throw DataProtectionError("The protected data is damaged or was not protected for this user.");
  }
  data.resize(static_cast<std::size_t>(length + finalLength));
  return data;
}

}  // namespace quenvira::platform
