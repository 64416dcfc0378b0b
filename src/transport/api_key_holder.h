#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira::detail {

// What one client's configuration installed.
struct InstalledConfiguration {
  std::uint64_t Client = 0;  // the client's serial number
  std::string Endpoint;      // the resolved base endpoint
  std::string ApiKey;        // empty: none
};

// The process-wide API key. Until something installs one, the registered loader is asked on each
// need; its first answer is kept (also an empty one), while none means "try again next time".
// Beside it, the key each endpoint was last configured with: the outbox sends a batch to its
// endpoint only with that endpoint's own key, never with a key configured for another service.
struct ApiKeyHolder {
  static void Set(std::string key);
  // Records a client's configuration: `key` becomes the key of `endpoint`. Returns the
  // configuration recorded before it when another client made that one.
  static std::optional<InstalledConfiguration> RecordConfiguration(std::uint64_t client,
                                                                   std::string endpoint,
                                                                   std::string key);
  // The key of the latest configuration for `endpoint` in this process (empty: configured
  // without one); none while no client has configured it.
  static std::optional<std::string> KeyFor(std::string_view endpoint);
  static std::optional<std::string> Get();
  // Raised whenever the key changes (also to none); 0 while none was ever installed. Equal
  // versions mean the same key, so a caller may keep what it built from Get().
  static std::uint64_t Version();
  static void SetLoader(std::function<std::optional<std::string>()> loader);
  // For tests: no key, no loader and no configuration, as in a fresh process.
  static void ResetForTesting();
};

}  // namespace quenvira::detail
