#include "storage/sdk_guard.h"

#include <string>

#include "core/errors.h"
#include "core/utf8.h"

namespace quenvira {

void SdkGuard::ThrowIfNullOrWhiteSpace(const std::optional<std::string_view>& value,
                                       std::string_view name) {
  if (!value) throw ArgumentError::Missing(std::string(name));
  if (IsNullOrWhiteSpace(*value)) {
    throw ArgumentError(std::string(name),
                        "The value cannot be an empty string or composed entirely of whitespace.");
  }
}

}  // namespace quenvira
