// The exported C functions: each converts its arguments, hands one NativeApi operation to Reply
// and returns what Reply gives.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "quenvira/quenvira.h"
#include "native/native_api.h"

namespace {

// Runs the operation and copies its text into a malloc'd buffer; anything that escapes gives NULL.
template <class Operation>
char* Reply(Operation&& operation) noexcept {
  try {
    std::string text = operation();
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (!buffer) return nullptr;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return buffer;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

using quenvira::detail::NativeApi;

extern "C" {

QV_API char* QV_CALL qv_version(void) { return Reply([] { return NativeApi::Version(); }); }

QV_API void QV_CALL qv_free(char* reply) { std::free(reply); }

}  // extern "C"
