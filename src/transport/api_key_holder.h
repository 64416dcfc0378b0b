#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quenvira::detail {

// The process-wide API key. Until something installs one, the registered loader is asked on each
// need; its first answer is kept (also an empty one), while none means "try again next time".
struct ApiKeyHolder {
  static void Set(std::string key);
  static std::optional<std::string> Get();
  static void SetLoader(std::function<std::optional<std::string>()> loader);
  // For tests: no key and no loader, as in a fresh process.
  static void ResetForTesting();
};

}  // namespace quenvira::detail
