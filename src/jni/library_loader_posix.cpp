/*
 * Loads a shared library from a Java path string and looks up its functions through the system's
 * dl calls.
 */
#include "library_loader.h"

#include <dlfcn.h>

#include <cstdio>

namespace quenvira::detail {

void* LoadLibraryAt(JNIEnv* env, jstring path, bool& outOfMemory, char* reason,
                    std::size_t reasonSize) noexcept {
  outOfMemory = false;
  if (path == nullptr) {
    std::snprintf(reason, reasonSize, "no path was given");
    return nullptr;
  }
  const char* chars = env->GetStringUTFChars(path, nullptr);
  if (chars == nullptr) {
    outOfMemory = true;
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here, where dlerror can explain them, rather than at a
  // later call.
  void* module = dlopen(chars, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Called once and kept: dlerror clears its message when read.
    const char* error = dlerror();
    std::snprintf(reason, reasonSize, "%s", error != nullptr ? error : "dlopen failed");
  }
  env->ReleaseStringUTFChars(path, chars);
  return module;
}

void* FindFunction(void* library, const char* name) noexcept {
  return dlsym(library, name);
}

}  // namespace quenvira::detail
