#include "library_loader.h"

#include <windows.h>

#include <string>

namespace quenvira::detail {

// Java's own UTF-16 characters go to LoadLibraryW as they are, so a path with any letters loads
// (the narrow LoadLibraryA would read them in the system's code page).
void* LoadLibraryAt(JNIEnv* env, jstring path, bool& outOfMemory) noexcept {
  outOfMemory = false;
  if (path == nullptr) return nullptr;
  const jsize length = env->GetStringLength(path);
  const jchar* chars = env->GetStringChars(path, nullptr);
  if (chars == nullptr) {
    outOfMemory = true;
    return nullptr;
  }
  HMODULE module = nullptr;
  try {
    const std::wstring name(reinterpret_cast<const wchar_t*>(chars),
                            static_cast<std::size_t>(length));
    env->ReleaseStringChars(path, chars);
    chars = nullptr;
    // A name without a NUL in it only: LoadLibraryW would read a shorter one.
    if (name.find(L'\0') == std::wstring::npos) module = LoadLibraryW(name.c_str());
  } catch (...) {
    if (chars != nullptr) env->ReleaseStringChars(path, chars);
    return nullptr;
  }
  return module;
}

void* FindFunction(void* library, const char* name) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace quenvira::detail
