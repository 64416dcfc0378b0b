#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "native/c_heap_reply.h"

namespace quenvira::detail {

// The reply of a balance call, {"ok":true,"balance":{...}}, written straight from a 2xx answer's
// text in one pass: member names as the service writes them, each once; amounts copied as their
// text; dates in UTC ("Z") given their seven fraction digits. None for anything else (another
// shape, letter case or type, an exponent, an offset, a fault): the caller then reads the answer
// the usual way, which gives the same reply for every answer this one takes.
// The scan of the service's usual shape (balance_fast_scan.cpp) first, then a reader over
// Boost.JSON's parser for escapes, other characters and the like.
std::optional<std::string> FastBalanceReply(std::string_view answer);
// The same for AnswerShortcut: the reply into the CHeapReply `into` points to, written there
// straight by the byte scan. False when declined.
bool TakeBalanceReply(std::string_view answer, void* into) noexcept;
// The byte scan alone: the usual shape, strings of printable ASCII without escapes.
std::optional<std::string> ScanBalanceReply(std::string_view answer);
std::optional<CHeapReply> ScanBalanceReplyToCHeap(std::string_view answer) noexcept;
// The reader over Boost.JSON's parser alone.
std::optional<std::string> ParseBalanceReply(std::string_view answer);

}  // namespace quenvira::detail
