#pragma once

#include <string>
#include <string_view>

#include "logging/license_logger.h"

namespace quenvira::detail {

// The error code of a failed answer by its status, for the statuses whose codes the usage and
// meter rules share. Each manager maps its own further statuses first (meter: 402, 409, 422;
// usage: 429), because there the two rules differ.
std::string SharedStatusErrorCode(int status);

// For the catch (...) around a manager's request: a cancellation goes on to the caller; any other
// failure is logged at Error as "<operation> error: <failure>", after which the caller returns its
// network-error result. Returns that result's detail: the failure's cause as one line, with the
// API key and `accountKey` masked.
std::string LogRequestFailure(ILicenseLogger& logger, std::string_view operation,
                              std::string_view accountKey = {});

}  // namespace quenvira::detail
