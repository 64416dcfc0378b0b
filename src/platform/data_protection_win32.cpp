#include "platform/data_protection.h"

#include <windows.h>
// after windows.h, which defines its types
#include <dpapi.h>

// The system's own per-user protection: user scope, no description, never a prompt. A blob is the
// system's documented format, so files written by any other program of this user read back.

namespace quenvira::platform {
namespace {

DATA_BLOB Blob(std::span<const std::uint8_t> bytes) {
  static BYTE none = 0;  // a valid pointer even for zero bytes
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   bytes.empty() ? &none : const_cast<BYTE*>(bytes.data())};
}

// Takes the system's output buffer, wiping it (it may hold the plain data) before freeing it.
std::vector<std::uint8_t> Take(DATA_BLOB& out) {
  std::vector<std::uint8_t> bytes(out.pbData, out.pbData + out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

void CheckSize(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > MAXDWORD) throw DataProtectionError("The data is too large to protect.");
}

}  // namespace

std::vector<std::uint8_t> ProtectForCurrentUser(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> entropy) {
  CheckSize(data);
  if (entropy) CheckSize(*entropy);
  DATA_BLOB in = Blob(data);
  DATA_BLOB salt = entropy ? Blob(*entropy) : DATA_BLOB{};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, entropy ? &salt : nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &out))
    throw DataProtectionError("The data cannot be protected.");
  return Take(out);
}

std::vector<std::uint8_t> UnprotectForCurrentUser(
    std::span<const std::uint8_t> blob, std::optional<std::span<const std::uint8_t>> entropy) {
  CheckSize(blob);
  if (entropy) CheckSize(*entropy);
  DATA_BLOB in = Blob(blob);
  DATA_BLOB salt = entropy ? Blob(*entropy) : DATA_BLOB{};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, entropy ? &salt : nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
    throw DataProtectionError("The protected data is damaged or was not protected for this user.");
  return Take(out);
}

}  // namespace quenvira::platform
