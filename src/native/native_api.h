#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/c_heap_reply.h"

namespace quenvira::detail {

// The operations behind the exports. Each returns its reply text and turns every failure a caller
// can cause into an error reply. A reply as a std::string is copied into C memory by the export; a
// CHeapReply (the report's, thousands of verdicts) is already there and handed over as it is.
struct NativeApi {
  static std::string Version();
  static std::string CreateClient(const std::optional<std::string>& options);
  static std::string Dispose(std::int64_t handle);
  // The events text must be valid UTF-8 (the export checks it and repairs a copy when not).
  static CHeapReply ReportUsage(std::int64_t handle, std::optional<std::string_view> events);
  static std::string Usage(std::int64_t handle, const std::optional<std::string>& query);
  static std::string MeterConsume(std::int64_t handle, const std::optional<std::string>& request);
  static CHeapReply MeterBalance(std::int64_t handle);
  // The durable outbox (outbox_calls.cpp).
  static std::string EnqueueUsage(std::int64_t handle, const std::optional<std::string>& events);
  static std::string OutboxStatus(std::int64_t handle);
  static std::string Flush(std::int64_t handle, const std::optional<std::string>& options);
};

}  // namespace quenvira::detail
