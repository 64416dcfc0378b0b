#include "client/sdk_configuration.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "client/sdk_folders.h"
#include "client/settings_file.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/utf8.h"
#include "logging/console_license_logger.h"
#include "transport/http_url.h"
#include "usage/feature_usage_tracker.h"

namespace quenvira {
namespace {

struct ConfigurationState {
  std::recursive_mutex lock;
  std::atomic<bool> initialised{false};
  detail::SharedHolder<SdkSettings> current{std::make_shared<SdkSettings>()};
  detail::SharedHolder<ILicenseLogger> logger{
      std::make_shared<ConsoleLicenseLogger>(LicenseLogLevel::Information)};
};

ConfigurationState& State() {
  static ConfigurationState* state = new ConfigurationState();  // lives until the process ends
  return *state;
}

bool FileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The state, with the settings file read first if nothing configured them yet.
ConfigurationState& LoadedState() {
  auto& state = State();
  if (!state.initialised.load(std::memory_order_acquire)) {
    std::lock_guard guard(state.lock);
    if (!state.initialised.load(std::memory_order_relaxed))
      SdkConfiguration::TryLoadFromDefaultFile();
  }
  return state;
}

}  // namespace

std::shared_ptr<SdkSettings> SdkConfiguration::Settings() {
  return LoadedState().current.Load();
}

std::string SdkConfiguration::ServerBaseEndpoint() {
  // Read in place: a copy of the settings' pointer would write its count on every call.
  std::string endpoint = LoadedState().current.Read(
      [](const SdkSettings* settings) { return settings->ServerBaseEndpoint(); });
  if (IsNullOrWhiteSpace(endpoint))
    throw InvalidOperationError(detail::NotConfiguredWhenReadingMessage());
  return endpoint;
}

bool SdkConfiguration::ServerBaseEndpointIs(std::string_view text) {
  return LoadedState().current.Read(
      [&](const SdkSettings* settings) { return settings->ServerBaseEndpointIs(text); });
}

std::chrono::minutes SdkConfiguration::UsageSyncInterval() {
  return Settings()->UsageSyncInterval();
}

void SdkConfiguration::SetLogger(LoggerPtr logger) {
  if (!logger) logger = std::make_shared<ConsoleLicenseLogger>(LicenseLogLevel::Information);
  State().logger.Store(std::move(logger));
}

LoggerPtr SdkConfiguration::Logger() {
  return State().logger.Load();
}

void SdkConfiguration::Initialize(std::shared_ptr<SdkSettings> settings) {
  if (!settings) throw ArgumentError::Missing("settings");
  auto& state = State();
  std::lock_guard guard(state.lock);
  SdkSettings::Validate(*settings);
  state.current.Store(settings);
  state.initialised.store(true, std::memory_order_release);
  ApplySettings();
  Logger()->Log(LicenseLogLevel::Information, "SDK initialized. Endpoint: {0}",
                {detail::MaskUrlUserInfo(settings->ServerBaseEndpoint())});
}

void SdkConfiguration::Initialize(std::optional<std::string_view> filePath) {
  if (!filePath) throw ArgumentError::Missing("filePath");
  if (IsNullOrWhiteSpace(*filePath))
    throw ArgumentError("filePath",
                        "The value cannot be an empty string or composed entirely of whitespace.");
  auto& state = State();
  std::lock_guard guard(state.lock);
  const std::filesystem::path path = PathFromUtf8(*filePath);
  const std::string shown(*filePath);
  if (!FileExists(path)) {
    Logger()->Log(LicenseLogLevel::Warning, "Settings file not found: {0}, using defaults",
                  {shown});
    state.current.Store(std::make_shared<SdkSettings>());
  } else {
    try {
      state.current.Store(detail::ReadSettingsFile(path));
      Logger()->Log(LicenseLogLevel::Information, "SDK configuration loaded from file: {0}",
                    {shown});
    } catch (const std::exception& failure) {
      LicenseLoggerExtensions::LogError(*Logger(), failure, "Failed to load settings from file");
      state.current.Store(std::make_shared<SdkSettings>());
    }
  }
  state.initialised.store(true, std::memory_order_release);
  ApplySettings();
}

void SdkConfiguration::TryLoadFromDefaultFile() {
  auto& state = State();
  std::lock_guard guard(state.lock);
  const auto base = SdkFolders::BaseFolder();
  for (const char* name : {"quenvira.settings.json", "appsettings.json"}) {
    const auto candidate = base / name;
    if (!FileExists(candidate)) continue;
    try {
      Initialize(std::optional<std::string_view>(PathToUtf8(candidate)));
      return;
    } catch (const std::exception& failure) {
      Logger()->Log(LicenseLogLevel::Warning, "Failed to load settings from {0}: {1}",
                    {PathToUtf8(candidate), std::string(failure.what())});
    }
  }
  state.current.Store(std::make_shared<SdkSettings>());
  state.initialised.store(true, std::memory_order_release);
  Logger()->Log(LicenseLogLevel::Information, "SDK initialized with default settings", nullptr);
}

namespace detail {
void ResetConfigurationForTesting() {
  auto& state = State();
  std::lock_guard guard(state.lock);
  state.current.Store(std::make_shared<SdkSettings>());
  state.initialised.store(false, std::memory_order_release);
  SdkConfiguration::SetLogger(nullptr);
}
}  // namespace detail

void SdkConfiguration::ApplySettings() {
  auto settings = State().current.Load();
  if (settings->EnableUsageTracking())
    FeatureUsageTracker::Enable(true, settings->UsageSyncInterval());
  Logger()->Log(LicenseLogLevel::Debug, "SDK settings applied. Endpoint: {0}",
                {detail::MaskUrlUserInfo(settings->ServerBaseEndpoint())});
}

}  // namespace quenvira
