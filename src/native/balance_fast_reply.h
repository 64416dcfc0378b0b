#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenvira::detail {

// The reply of a balance call, {"ok":true,"balance":{...}}, written straight from a 2xx answer's
// text in one pass: member names as the service writes them, each once; amounts copied as their
// text; dates in UTC ("Z") given their seven fraction digits. None for anything else (another
// shape, letter case or type, an exponent, an offset, a fault): the caller then reads the answer
// the usual way, which gives the same reply for every answer this one takes.
// The scan of the service's usual shape (balance_fast_scan.cpp) first, then a reader over
// Boost.JSON's parser for escapes, other characters and the like.
std::optional<std::string> FastBalanceReply(std::string_view answer);
// The byte scan alone: the usual shape, strings of printable ASCII without escapes.
std::optional<std::string> ScanBalanceReply(std::string_view answer);

}  // namespace quenvira::detail
