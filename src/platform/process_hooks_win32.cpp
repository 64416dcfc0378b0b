#include "platform/process_hooks.h"

#include <windows.h>

namespace quenvira::platform {

bool InstallProcessHooks(const ProcessHooks&) {
  // ExitProcess ends every other thread before any exit handler of a DLL runs, so there is
  // nothing left to stop then, and joining would wait for threads that are gone (or for a lock
  // one of them held). Windows has no fork. So nothing is installed; the library's threads end
  // with the process.
  return true;
}

bool PinThisLibrary() {
  HMODULE self = nullptr;
  // The module holding this function, kept loaded until the process ends: a FreeLibrary by the
  // host can then never unmap code that the library's threads are running.
  return GetModuleHandleExW(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
             reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&PinThisLibrary)),
             &self) != 0 &&
         self != GetModuleHandleW(nullptr);
}

}  // namespace quenvira::platform
