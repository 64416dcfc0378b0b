#include "fresh_process.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "client/sdk_configuration.h"
#include "client/sdk_folders.h"
#include "logging/combined_license_logger.h"
#include "native/client_table.h"
#include "outbox/outbox_store.h"
#include "platform/device_identifier.h"
#include "platform/machine_id.h"
#include "test_platform.h"
#include "transport/api_key_holder.h"
#include "usage/feature_usage_tracker.h"
#include "usage/meter_manager.h"
#include "usage/retry_delay.h"
#include "usage/usage_report_manager.h"

namespace quenvira::test {
namespace {

// The variables that tests point at folders of their own (or change), as the process had them.
constexpr std::array<const char*, 4> kEnvironment{"HOME", "TMPDIR", "XDG_DATA_HOME", "TZ"};

#if defined(_WIN32)
// Windows programs take these from the system; the tests' overrides go.
void RestoreEnvironment() {
  RestoreSystemFolders();
  RestoreTimeZone();
}
#else
void RestoreEnvironment() {
  static const auto original = [] {
    std::array<std::optional<std::string>, kEnvironment.size()> values;
    for (std::size_t i = 0; i < kEnvironment.size(); ++i)
      if (const char* value = std::getenv(kEnvironment[i])) values[i] = value;
    return values;
  }();
  for (std::size_t i = 0; i < kEnvironment.size(); ++i) {
    if (original[i])
      setenv(kEnvironment[i], original[i]->c_str(), 1);
    else
      unsetenv(kEnvironment[i]);
  }
  tzset();
}
#endif

}  // namespace

void ResetProcessWideState() {
  RestoreEnvironment();
  FeatureUsageTracker::ResetForTesting();
  detail::ClientTable::Shared().ResetForTesting();
  detail::ResetConfigurationForTesting();
  detail::ResetFoldersForTesting();
  detail::ApiKeyHolder::ResetForTesting();
  detail::ResetHardwareIdForTesting();
  detail::SetDeviceIdentifierProviderForTesting({});
  platform::detail::SetMachineIdSourcesForTesting({});
  detail::SetRetryDelayForTesting({});
  detail::SetCollisionWaitForTesting(nullptr);
  detail::SetSpoolFaultForTesting({});
  UsageReportManager::SetLogger(nullptr);
  MeterManager::SetLogger(nullptr);
}

}  // namespace quenvira::test
