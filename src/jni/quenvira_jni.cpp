// The native side of quenvira.NativeBridge: loads the main library at run time and forwards each
// call to its C interface, copying JSON bytes in and out. It never links against the main library.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <jni.h>

#include "library_loader.h"
#include "quenvira/quenvira.h"

namespace quenvira::detail {
namespace {

using VersionFn = decltype(&qv_version);
using FreeFn = decltype(&qv_free);
using CreateFn = decltype(&qv_client_create);
using HandleFn = decltype(&qv_client_dispose);
using HandleTextFn = decltype(&qv_client_report_usage);
static_assert(std::is_same_v<HandleTextFn, decltype(&qv_client_enqueue_usage)> &&
              std::is_same_v<HandleTextFn, decltype(&qv_client_flush)> &&
              std::is_same_v<HandleFn, decltype(&qv_client_outbox_status)>);

// The entry points, empty until a load finds them. Atomics so that a forwarding call always sees
// a whole pointer; load itself still has to run before any other call.
constinit std::atomic<VersionFn> g_version{nullptr};
constinit std::atomic<FreeFn> g_free{nullptr};
constinit std::atomic<CreateFn> g_create{nullptr};
constinit std::atomic<HandleFn> g_dispose{nullptr};
constinit std::atomic<HandleTextFn> g_report_usage{nullptr};
constinit std::atomic<HandleTextFn> g_usage{nullptr};
constinit std::atomic<HandleTextFn> g_meter_consume{nullptr};
constinit std::atomic<HandleFn> g_meter_balance{nullptr};
// The durable outbox: looked up too, but a library without it still loads (its methods then
// answer null).
constinit std::atomic<HandleTextFn> g_enqueue_usage{nullptr};
constinit std::atomic<HandleFn> g_outbox_status{nullptr};
constinit std::atomic<HandleTextFn> g_flush{nullptr};

constexpr const char kCouldNotLoad[] = "the library could not be loaded: ";
constexpr const char* kMissingFunctions =
    "the library is missing qv_* functions (an older Quenvira native library?)";

template <typename Fn>
bool Resolve(void* module, const char* name, std::atomic<Fn>& slot) noexcept {
  auto fn = reinterpret_cast<Fn>(FindFunction(module, name));
  slot.store(fn, std::memory_order_release);
  return fn != nullptr;
}

// A NUL-terminated copy of the array, or null for a null array or a failed allocation.
char* CopyArgument(JNIEnv* env, jbyteArray bytes) noexcept {
  if (bytes == nullptr) {
    return nullptr;
  }
  const jsize length = env->GetArrayLength(bytes);
  auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) {
    return nullptr;
  }
  env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(text));
  text[length] = '\0';
  return text;
}

// The reply's bytes without its NUL as a new Java array; the reply is released in every case.
jbyteArray TakeReply(JNIEnv* env, FreeFn release, char* reply) noexcept {
  if (reply == nullptr) {
    return nullptr;
  }
  const size_t length = std::strlen(reply);
  jbyteArray result = nullptr;
  if (length <= static_cast<size_t>(INT_MAX)) {
    result = env->NewByteArray(static_cast<jsize>(length));
    if (result != nullptr) {
      env->SetByteArrayRegion(result, 0, static_cast<jsize>(length),
                              reinterpret_cast<const jbyte*>(reply));
    }
  }
  release(reply);
  return result;
}

// Calls `fn` with `args` and turns its reply into a Java array; null while an entry point is empty,
// since a reply that cannot be released must never be asked for.
template <typename Fn, typename... Args>
jbyteArray Forward(JNIEnv* env, const std::atomic<Fn>& slot, Args... args) noexcept {
  Fn fn = slot.load(std::memory_order_acquire);
  FreeFn release = g_free.load(std::memory_order_acquire);
  if (fn == nullptr || release == nullptr) {
    return nullptr;
  }
  return TakeReply(env, release, fn(args...));
}

template <typename Fn>
jbyteArray ForwardText(JNIEnv* env, const std::atomic<Fn>& slot, jbyteArray json) noexcept {
  if (slot.load(std::memory_order_acquire) == nullptr) {
    return nullptr;
  }
  char* text = CopyArgument(env, json);
  jbyteArray result = Forward(env, slot, static_cast<const char*>(text));
  std::free(text);
  return result;
}

template <typename Fn>
jbyteArray ForwardHandleText(JNIEnv* env, const std::atomic<Fn>& slot, jlong handle,
                             jbyteArray json) noexcept {
  if (slot.load(std::memory_order_acquire) == nullptr) {
    return nullptr;
  }
  char* text = CopyArgument(env, json);
  jbyteArray result =
      Forward(env, slot, static_cast<qv_handle>(handle), static_cast<const char*>(text));
  std::free(text);
  return result;
}

// Keeps in `text` only what NewStringUTF may be given: printable ASCII and whole two- and
// three-byte UTF-8 sequences; anything else (a stray byte of a path in another encoding, a
// four-byte sequence) becomes '?'.
void KeepModifiedUtf8(char* text) noexcept {
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  for (std::size_t i = 0; bytes[i] != 0;) {
    const unsigned char b = bytes[i];
    std::size_t length = 0;
    if (b >= 0x20 && b < 0x7F) {
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF && continuation(bytes[i + 1])) {
      length = 2;
    } else if ((b & 0xF0) == 0xE0 && continuation(bytes[i + 1]) && continuation(bytes[i + 2]) &&
               !(b == 0xE0 && bytes[i + 1] < 0xA0)) {
      length = 3;
    }
    if (length == 0) {
      bytes[i] = '?';
      length = 1;
    }
    i += length;
  }
}

jstring Load(JNIEnv* env, jstring path) noexcept {
  bool outOfMemory = false;
  char message[600] = {};
  constexpr std::size_t prefix = sizeof kCouldNotLoad - 1;
  std::memcpy(message, kCouldNotLoad, prefix);
  void* module = LoadLibraryAt(env, path, outOfMemory, message + prefix, sizeof message - prefix);
  if (outOfMemory) {
    return nullptr;  // the JVM has an OutOfMemoryError pending for the caller
  }
  if (module == nullptr) {
    KeepModifiedUtf8(message + prefix);
    return env->NewStringUTF(message);
  }
  // Every lookup runs and stores its result, found or not.
  bool all = Resolve(module, "qv_version", g_version);
  all = Resolve(module, "qv_client_create", g_create) && all;
  all = Resolve(module, "qv_client_dispose", g_dispose) && all;
  all = Resolve(module, "qv_client_report_usage", g_report_usage) && all;
  all = Resolve(module, "qv_client_usage", g_usage) && all;
  all = Resolve(module, "qv_client_meter_consume", g_meter_consume) && all;
  all = Resolve(module, "qv_client_meter_balance", g_meter_balance) && all;
  all = Resolve(module, "qv_free", g_free) && all;
  Resolve(module, "qv_client_enqueue_usage", g_enqueue_usage);
  Resolve(module, "qv_client_outbox_status", g_outbox_status);
  Resolve(module, "qv_client_flush", g_flush);
  return env->NewStringUTF(all ? "" : kMissingFunctions);
}

}  // namespace
}  // namespace quenvira::detail

using namespace quenvira::detail;

extern "C" {

JNIEXPORT jstring JNICALL Java_quenvira_NativeBridge_load(JNIEnv* env, jclass, jstring path) {
  return Load(env, path);
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_version(JNIEnv* env, jclass) {
  return Forward(env, g_version);
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_clientCreate(JNIEnv* env, jclass,
                                                                     jbyteArray options) {
  return ForwardText(env, g_create, options);
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_dispose(JNIEnv* env, jclass, jlong handle) {
  return Forward(env, g_dispose, static_cast<qv_handle>(handle));
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_reportUsage(JNIEnv* env, jclass,
                                                                    jlong handle,
                                                                    jbyteArray events) {
  return ForwardHandleText(env, g_report_usage, handle, events);
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_usage(JNIEnv* env, jclass, jlong handle,
                                                              jbyteArray query) {
  return ForwardHandleText(env, g_usage, handle, query);
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_meterBalance(JNIEnv* env, jclass,
                                                                     jlong handle) {
  return Forward(env, g_meter_balance, static_cast<qv_handle>(handle));
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_meterConsume(JNIEnv* env, jclass,
                                                                     jlong handle,
                                                                     jbyteArray request) {
  return ForwardHandleText(env, g_meter_consume, handle, request);
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_enqueueUsage(JNIEnv* env, jclass,
                                                                     jlong handle,
                                                                     jbyteArray events) {
  return ForwardHandleText(env, g_enqueue_usage, handle, events);
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_outboxStatus(JNIEnv* env, jclass,
                                                                     jlong handle) {
  return Forward(env, g_outbox_status, static_cast<qv_handle>(handle));
}

JNIEXPORT jbyteArray JNICALL Java_quenvira_NativeBridge_flush(JNIEnv* env, jclass, jlong handle,
                                                              jbyteArray options) {
  return ForwardHandleText(env, g_flush, handle, options);
}

}  // extern "C"
