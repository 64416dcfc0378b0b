// The durable outbox calls of the C interface.
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "client/license_client.h"
#include "native/arguments.h"
#include "native/native_api.h"
#include "native/reply_payloads.h"
#include "native/usage_arguments.h"
#include "native/with_client.h"
#include "outbox/outbox.h"

namespace quenvira::detail {
namespace {

constexpr char kNoKey[] = "A license key is required to use the outbox.";
constexpr double kDefaultFlushSeconds = 10;
constexpr double kLongestFlushSeconds = 86400;

// "timeoutSeconds": a number from 0 to a day; another JSON type leaves the default.
std::chrono::milliseconds FlushTimeout(const JsonValue& root) {
  const JsonValue* member = root.Find("timeoutSeconds");
  if (!member || !member->IsNumber())
    return std::chrono::milliseconds(static_cast<std::int64_t>(kDefaultFlushSeconds * 1000));
  char* end = nullptr;
  const double seconds = std::strtod(member->Text().c_str(), &end);
  if (end == member->Text().c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
      seconds > kLongestFlushSeconds)
    throw ArgumentFault("The value of 'timeoutSeconds' (" + member->Text() +
                        ") is not a number of seconds from 0 to 86400.");
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

}  // namespace

std::string NativeApi::EnqueueUsage(std::int64_t handle, const std::optional<std::string>& text) {
  return WithClient(handle, [&](LicenseClient& client) {
    std::vector<UsageEvent> events;
    if (auto fault = ReadUsageEventsOrReply(text, events)) return *fault;
    const OutboxEnqueueResult result = client.EnqueueUsage(events);
    if (!result.Success)
      return Error(result.ErrorCode.value_or("RequestFailed"),
                   result.Message.value_or("The events could not be queued."));
    return Ok([&](JsonWriter& w) {
      w.Key("queued");
      w.Int(result.Queued);
      w.Key("pending");
      w.Int(result.Pending);
    });
  });
}

std::string NativeApi::OutboxStatus(std::int64_t handle) {
  return WithClient(handle, [&](LicenseClient& client) {
    const auto status = client.GetOutboxStatus();
    if (!status) return Error("InvalidLicense", kNoKey);
    return Ok([&](JsonWriter& w) {
      w.Key("outbox");
      WriteOutboxStatus(w, *status, client.OutboxMaxBytes());
    });
  });
}

std::string NativeApi::Flush(std::int64_t handle, const std::optional<std::string>& text) {
  return WithClient(handle, [&](LicenseClient& client) {
    std::chrono::milliseconds timeout{};
    try {
      timeout = FlushTimeout(ReadArgument(text));
    } catch (const ArgumentFault& fault) {
      return Error("InvalidArgument", std::string("Invalid flush options: ") + fault.what());
    }
    const auto pending = client.FlushOutbox(timeout);
    if (!pending) return Error("InvalidLicense", kNoKey);
    return Ok([&](JsonWriter& w) {
      w.Key("pending");
      w.Int(*pending);
    });
  });
}

}  // namespace quenvira::detail
