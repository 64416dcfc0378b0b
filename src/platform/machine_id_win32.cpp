#include "platform/machine_id.h"

#include <windows.h>

namespace quenvira::platform::detail {

std::optional<std::string> SystemMachineId() {
  HKEY key = nullptr;
  // The 64-bit view: a 32-bit view of the registry has no (or another) MachineGuid.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return std::nullopt;
  wchar_t value[128] = {};
  DWORD size = sizeof value - sizeof(wchar_t);  // room for a terminator the system may not write
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  const int chars = static_cast<int>(size / sizeof(wchar_t));
  const int length = WideCharToMultiByte(CP_UTF8, 0, value, chars, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, chars, text.data(), length, nullptr, nullptr);
  // The stored size may count the terminator.
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  return TrimmedMachineId(std::move(text));
}

}  // namespace quenvira::platform::detail
