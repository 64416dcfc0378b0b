#include "platform/process_hooks.h"

#include <dlfcn.h>
#include <openssl/ssl.h>
#include <pthread.h>

#include <cstdlib>

namespace quenvira::platform {

bool InstallProcessHooks(const ProcessHooks& hooks) {
  // OpenSSL registers its exit cleanup on its first initialisation; making sure that has
  // happened puts our handler later in the list, so it runs first.
  OPENSSL_init_ssl(0, nullptr);
  bool ok = true;
  if (hooks.AtExit) ok = std::atexit(hooks.AtExit) == 0;
  if (hooks.BeforeFork || hooks.AfterForkInParent || hooks.AfterForkInChild)
    ok = pthread_atfork(hooks.BeforeFork, hooks.AfterForkInParent, hooks.AfterForkInChild) == 0 &&
         ok;
  return ok;
}

bool PinThisLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PinThisLibrary), &info) == 0 || !info.dli_fname) return false;
  // The reference this takes is never given back: with RTLD_NODELETE it could not unload anyway.
  // Linked into the main program, the lookup may find nothing, and nothing needs pinning.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace quenvira::platform
