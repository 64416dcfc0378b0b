#pragma once

#include <cstddef>

#include <jni.h>

namespace quenvira::detail {

// Loads the main library from the path Java gave (never unloaded: the entry points must stay
// valid for the life of the process). Null when it cannot be loaded, or when the path's
// characters cannot be had (the JVM then has an OutOfMemoryError pending); `outOfMemory` tells
// the two apart. When it cannot be loaded, `reason` (NUL-terminated, cut to `reasonSize`) holds
// the system loader's own words.
void* LoadLibraryAt(JNIEnv* env, jstring path, bool& outOfMemory, char* reason,
                    std::size_t reasonSize) noexcept;

// The exported function of that name in a loaded library, or null.
void* FindFunction(void* library, const char* name) noexcept;

}  // namespace quenvira::detail
