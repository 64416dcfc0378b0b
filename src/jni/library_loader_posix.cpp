#include "library_loader.h"

#include <dlfcn.h>

namespace quenvira::detail {

void* LoadLibraryAt(JNIEnv* env, jstring path, bool& outOfMemory) noexcept {
  outOfMemory = false;
  if (path == nullptr) return nullptr;
  const char* chars = env->GetStringUTFChars(path, nullptr);
  if (chars == nullptr) {
    outOfMemory = true;
    return nullptr;
  }
  void* module = dlopen(chars, RTLD_NOW | RTLD_LOCAL);
  env->ReleaseStringUTFChars(path, chars);
  return module;
}

void* FindFunction(void* library, const char* name) noexcept {
  return dlsym(library, name);
}

}  // namespace quenvira::detail
