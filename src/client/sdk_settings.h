#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/shared_holder.h"

namespace quenvira {

// The process-wide settings record. Readers use the live record without a lock, so every field is
// replaced atomically; the endpoint is immutable text swapped whole.
class SdkSettings {
 public:
  SdkSettings();
  SdkSettings(const SdkSettings&) = delete;
  SdkSettings& operator=(const SdkSettings&) = delete;

  std::string ServerBaseEndpoint() const {
    return endpoint_.Read([](const std::string* endpoint) { return *endpoint; });
  }
  // Whether the endpoint is `text`, compared in place (no copy of it).
  bool ServerBaseEndpointIs(std::string_view text) const {
    return endpoint_.Read([&](const std::string* endpoint) { return *endpoint == text; });
  }
  // Removes every trailing '/'; none stores empty text.
  void SetServerBaseEndpoint(std::optional<std::string_view> value);

  bool EnableUsageTracking() const { return enableUsageTracking_.load(); }
  void SetEnableUsageTracking(bool value) { enableUsageTracking_.store(value); }
  std::int32_t UsageSyncIntervalMinutes() const { return usageSyncIntervalMinutes_.load(); }
  void SetUsageSyncIntervalMinutes(std::int32_t value) { usageSyncIntervalMinutes_.store(value); }
  std::chrono::minutes UsageSyncInterval() const {
    return std::chrono::minutes(UsageSyncIntervalMinutes());
  }

  // Throws InvalidOperationError with one of the fixed messages, in rule order.
  static void Validate(const SdkSettings& settings);

 private:
  detail::SharedHolder<const std::string> endpoint_;
  std::atomic<bool> enableUsageTracking_{false};
  std::atomic<std::int32_t> usageSyncIntervalMinutes_{30};
};

namespace detail {
// The absolute HTTPS address of the vendor's service, with the path /api.
std::string DefaultServiceAddress();
// The one example address shown in the messages.
inline constexpr std::string_view kExampleAddress = "https://localhost:5001/api";
// Messages of the not-configured error: while installing and while reading.
std::string NotConfiguredWhenInstallingMessage();
std::string NotConfiguredWhenReadingMessage();
// RFC 3986 absolute URI; http and https need a non-empty host. Sets the scheme when it parses.
bool IsAbsoluteUri(std::string_view text, std::string* scheme = nullptr);
}  // namespace detail

}  // namespace quenvira
