#pragma once

#include <optional>
#include <string_view>

namespace quenvira {

// Argument checks shared by the library's public operations.
class SdkGuard {
 public:
  // Throws ArgumentError naming `name` when `value` is missing, empty or only white space.
  static void ThrowIfNullOrWhiteSpace(const std::optional<std::string_view>& value,
                                      std::string_view name);
};

}  // namespace quenvira
