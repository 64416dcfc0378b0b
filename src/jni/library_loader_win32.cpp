#include "library_loader.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace quenvira::detail {

// Java's own UTF-16 characters go to LoadLibraryW as they are, so a path with any letters loads
// (the narrow LoadLibraryA would read them in the system's code page).
namespace {

// The system's sentence for a failure: "error 126: The specified module could not be found."
void DescribeError(DWORD code, char* reason, std::size_t reasonSize) noexcept {
  wchar_t text[256];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 256, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                        text[length - 1] == L' ' || text[length - 1] == L'.'))
    --length;
  char utf8[512];
  int bytes = length == 0
                  ? 0
                  : WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8,
                                        static_cast<int>(sizeof utf8) - 1, nullptr, nullptr);
  utf8[bytes > 0 ? bytes : 0] = '\0';
  std::snprintf(reason, reasonSize, "error %lu%s%s", static_cast<unsigned long>(code),
                bytes > 0 ? ": " : "", utf8);
}

}  // namespace

void* LoadLibraryAt(JNIEnv* env, jstring path, bool& outOfMemory, char* reason,
                    std::size_t reasonSize) noexcept {
  outOfMemory = false;
  if (path == nullptr) {
    std::snprintf(reason, reasonSize, "no path was given");
    return nullptr;
  }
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
    if (name.find(L'\0') != std::wstring::npos) {
      std::snprintf(reason, reasonSize, "the path has a NUL character in it");
      return nullptr;
    }
    module = LoadLibraryW(name.c_str());
    if (module == nullptr) DescribeError(GetLastError(), reason, reasonSize);
  } catch (...) {
    if (chars != nullptr) env->ReleaseStringChars(path, chars);
    std::snprintf(reason, reasonSize, "out of memory");
    return nullptr;
  }
  return module;
}

void* FindFunction(void* library, const char* name) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace quenvira::detail
