#pragma once

#include <optional>
#include <string_view>

#include "usage/usage_records.h"

namespace quenvira {

// The payload of a 2xx usage report answer read in one pass when it has the shape the service
// writes: {"success":bool,"message":text|null,"data":{"accepted":n,"duplicates":n,
// "quarantined":n,"rejected":n,"results":[{"eventId":..,"status":..,"code":..,"message":..}]},
// "errors":[text]|null}, member names in that letter case and each once. None for anything else,
// which the usual reader then reads; for every answer this one takes, both give the same payload.
std::optional<RecordVerdicts> FastReadVerdicts(std::string_view text);

}  // namespace quenvira
