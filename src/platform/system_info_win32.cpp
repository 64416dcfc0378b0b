#include "platform/system_info.h"

#include <windows.h>

namespace quenvira::platform {

std::string OperatingSystemName() {
  return "Windows";
}

// The machine's own architecture, also for a 32-bit process on a 64-bit system.
std::string Architecture() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    default:
      return "unknown";
  }
}

}  // namespace quenvira::platform
