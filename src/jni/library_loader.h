#pragma once

#include <jni.h>

namespace quenvira::detail {

// Loads the main library from the path Java gave (never unloaded: the entry points must stay
// valid for the life of the process). Null when it cannot be loaded, or when the path's
// characters cannot be had (the JVM then has an OutOfMemoryError pending); `outOfMemory` tells
// the two apart.
void* LoadLibraryAt(JNIEnv* env, jstring path, bool& outOfMemory) noexcept;

// The exported function of that name in a loaded library, or null.
void* FindFunction(void* library, const char* name) noexcept;

}  // namespace quenvira::detail
