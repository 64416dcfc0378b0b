#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira::standin::detail {

// Instants as 100-nanosecond ticks since 0001-01-01T00:00:00 UTC.
using Ticks = std::int64_t;

// ISO 8601 "YYYY-MM-DDTHH:MM:SS[.fffffff][Z|+HH:MM|-HH:MM]"; a time without zone is taken as UTC.
std::optional<Ticks> ParseIsoTime(std::string_view text);
// UTC with up to seven fraction digits, trailing zeros dropped: 2025-03-01T10:00:00.5Z.
std::string FormatIsoTime(Ticks ticks);
Ticks NowTicks();

}  // namespace quenvira::standin::detail
