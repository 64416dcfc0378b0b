#pragma once

#include <optional>
#include <string_view>

#include "native/usage_arguments.h"

namespace quenvira::detail {

// The consume argument in the shape callers write it, {"feature":"...","operationId":"...",
// "quantity":n}, read in one pass without a document: members in any order, each at most once,
// the texts as strings and the quantity a plain integer of 32 bits. None for anything else (other
// members, types or faults): ReadArgument and ParseConsumeArguments then read it, which give the
// same arguments for every text this one takes.
std::optional<ConsumeArguments> FastReadConsumeArguments(std::string_view text);

}  // namespace quenvira::detail
