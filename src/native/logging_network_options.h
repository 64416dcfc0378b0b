#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "logging/license_logger.h"

namespace quenvira::detail {

// The values of the creation options that steer logging and the way out (their rows are in
// client_options.cpp).

// "logLevel": one of the six level names, in any letter case; none for any other text.
std::optional<LicenseLogLevel> ParseLogLevel(std::string_view text);

// "proxy": whether `text` is an explicit proxy URL, http://[user:password@]host:port[/].
bool IsProxyUrl(std::string_view text);

// "caFile": the PEM text of the file at `path` (UTF-8); none when it cannot be read, is larger
// than 4 MiB or holds no certificate.
std::optional<std::string> ReadCaFilePem(const std::string& path);

}  // namespace quenvira::detail
