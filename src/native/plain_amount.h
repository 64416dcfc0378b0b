#pragma once

#include <string_view>

namespace quenvira::detail {

// -?(0|[1-9][0-9]*)(.[0-9]+)? with at most 18 digits and not a negative zero: a JSON number's text
// that Decimal reads and writes back unchanged, so a reply may copy it as it stands.
bool PlainAmount(std::string_view text);

}  // namespace quenvira::detail
