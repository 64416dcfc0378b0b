// The exported C functions: each converts its arguments, hands one NativeApi operation to
// CopyToCHeap and returns the reply in C memory.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "logging/log_handler.h"
#include "native/native_api.h"
#include "quenvira/quenvira.h"

namespace {

// Runs the operation and hands over its reply in malloc'd memory (freed by qv_free): a std::string
// reply copied there, a CHeapReply as it lies. Anything that escapes gives NULL.
template <class Operation>
char* CopyToCHeap(Operation&& operation) noexcept {
  try {
    return quenvira::detail::CHeapReply(operation()).Release();
  } catch (...) {
    return nullptr;
  }
}

// UTF-8 up to the first NUL, invalid sequences replaced; NULL gives no text.
std::optional<std::string> Decode(const char* text) {
  if (!text) return std::nullopt;
  return quenvira::DecodeUtf8Lossy(text);
}

}  // namespace

using quenvira::detail::NativeApi;

extern "C" {

QV_API char* QV_CALL qv_version(void) {
  return CopyToCHeap([] { return NativeApi::Version(); });
}

QV_API void QV_CALL qv_free(char* reply) {
  std::free(reply);
}

QV_API char* QV_CALL qv_client_create(const char* options) {
  return CopyToCHeap([&] { return NativeApi::CreateClient(Decode(options)); });
}

QV_API char* QV_CALL qv_client_dispose(qv_handle handle) {
  return CopyToCHeap([&] { return NativeApi::Dispose(handle); });
}

QV_API char* QV_CALL qv_client_report_usage(qv_handle handle, const char* events) {
  return CopyToCHeap([&] {
    // Bulk text is read where it lies; only invalid UTF-8 is repaired in a copy.
    if (!events) return NativeApi::ReportUsage(handle, std::nullopt);
    const std::string_view text(events);
    if (quenvira::IsValidUtf8(text)) return NativeApi::ReportUsage(handle, text);
    return NativeApi::ReportUsage(handle, quenvira::DecodeUtf8Lossy(text));
  });
}

QV_API char* QV_CALL qv_client_usage(qv_handle handle, const char* query) {
  return CopyToCHeap([&] { return NativeApi::Usage(handle, Decode(query)); });
}

QV_API char* QV_CALL qv_client_meter_consume(qv_handle handle, const char* request) {
  return CopyToCHeap([&] { return NativeApi::MeterConsume(handle, Decode(request)); });
}

QV_API char* QV_CALL qv_client_meter_balance(qv_handle handle) {
  return CopyToCHeap([&] { return NativeApi::MeterBalance(handle); });
}

QV_API char* QV_CALL qv_client_enqueue_usage(qv_handle handle, const char* events) {
  return CopyToCHeap([&] { return NativeApi::EnqueueUsage(handle, Decode(events)); });
}

QV_API char* QV_CALL qv_client_outbox_status(qv_handle handle) {
  return CopyToCHeap([&] { return NativeApi::OutboxStatus(handle); });
}

QV_API char* QV_CALL qv_client_flush(qv_handle handle, const char* options) {
  return CopyToCHeap([&] { return NativeApi::Flush(handle, Decode(options)); });
}

QV_API void QV_CALL qv_set_log_handler(qv_log_handler handler, void* context) {
  quenvira::detail::SetLogLineHandler(handler, context);
}

}  // extern "C"
