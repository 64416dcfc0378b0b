#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logging/license_logger.h"

namespace quenvira {

// Fills message templates by composite formatting ({index[,alignment][:format]}, {{ and }}) with
// culture-independent argument texts.
struct LicenseLogMessageFormatter {
  // No arguments: the template unchanged, braces not interpreted. A malformed template gives the
  // template, a space and the arguments' texts joined by single spaces; it never fails.
  static std::string Format(std::optional<std::string_view> messageTemplate,
                            std::span<const LogArg> args);
};

}  // namespace quenvira
