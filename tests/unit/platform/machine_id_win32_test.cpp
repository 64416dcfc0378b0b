// The machine's identifier on Windows is the registry's MachineGuid, read through the 64-bit view.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/device_identifier.h"
#include "platform/machine_id.h"

namespace quenvira {
namespace {

class RegistryValue {
 public:
  RegistryValue() {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
    wchar_t value[128] = {};
    DWORD size = sizeof value;
    had_ = key_ != nullptr && RegQueryValueExW(key_, L"MachineGuid", nullptr, nullptr,
                                               reinterpret_cast<BYTE*>(value), &size) == 0;
    if (had_) saved_ = value;
  }
  ~RegistryValue() {
    if (had_)
      Set(saved_);
    else if (key_)
      RegDeleteValueW(key_, L"MachineGuid");
    if (key_) RegCloseKey(key_);
  }
  bool Usable() const { return key_ != nullptr; }
  void Set(const std::wstring& value) {
    RegSetValueExW(key_, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

 private:
  HKEY key_ = nullptr;
  bool had_ = false;
  std::wstring saved_;
};

TEST(MachineIdWin32Test, IsTheRegistrysMachineGuidAndBindsTheDeviceIdentifier) {
  RegistryValue registry;
  if (!registry.Usable()) GTEST_SKIP() << "the machine key cannot be written here";
  registry.Set(L"  6f1c2a3b-0000-4d5e-8f90-123456789abc \r\n");
  EXPECT_EQ(platform::MachineId(), "6f1c2a3b-0000-4d5e-8f90-123456789abc");
  EXPECT_EQ(DeviceIdentifier(),
            detail::DeriveDeviceIdentifier("6f1c2a3b-0000-4d5e-8f90-123456789abc"));
  registry.Set(L"   ");
  EXPECT_EQ(platform::MachineId(), std::nullopt);
  EXPECT_EQ(DeviceIdentifier(), std::nullopt);
}

}  // namespace
}  // namespace quenvira
