#pragma once

#include <optional>

#include "json/json_value.h"
#include "logging/license_logger.h"
#include "transport/request_route.h"

namespace quenvira::detail {

// Readers of the creation options that steer logging and the way out. Each gives none for an
// absent or null member and throws ArgumentFault for any value it refuses.

// "logLevel": one of the six level names, in any letter case.
std::optional<LicenseLogLevel> LogLevelOption(const JsonValue& root);
// "uploadLogs": true or false.
std::optional<bool> UploadLogsOption(const JsonValue& root);
// "proxy" and "caFile" together: the client's route; none when neither is given. "caFile" is read
// here, so a missing or empty file is refused at creation; refused on Windows (see the header).
RoutePtr RouteOption(const JsonValue& root);

// Whether `text` is an explicit proxy URL: http://[user:password@]host:port[/].
bool IsProxyUrl(std::string_view text);

}  // namespace quenvira::detail
