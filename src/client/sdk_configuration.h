#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/sdk_settings.h"
#include "logging/license_logger.h"

namespace quenvira {

// The process-wide holder of the settings. Installing runs under one re-entrant lock; reading
// takes the lock only until the first settings are in place.
struct SdkConfiguration {
  // The live record (not a copy). The first read loads the default settings file or defaults.
  static std::shared_ptr<SdkSettings> Settings();
  // Settings().ServerBaseEndpoint; throws InvalidOperationError when it is blank.
  static std::string ServerBaseEndpoint();
  // Whether ServerBaseEndpoint() would return `text`, compared in place.
  static bool ServerBaseEndpointIs(std::string_view text);
  static std::chrono::minutes UsageSyncInterval();

  // None installs a console logger at Information.
  static void SetLogger(LoggerPtr logger);
  static LoggerPtr Logger();

  // Installs a caller's record after validation.
  static void Initialize(std::shared_ptr<SdkSettings> settings);
  // Installs the settings of a JSON file, or defaults when it is missing or unreadable.
  static void Initialize(std::optional<std::string_view> filePath);
  static void TryLoadFromDefaultFile();
  static void ApplySettings();
};

namespace detail {
// For tests: back to the state of a fresh process (nothing read yet, the console logger).
void ResetConfigurationForTesting();
}  // namespace detail

}  // namespace quenvira
