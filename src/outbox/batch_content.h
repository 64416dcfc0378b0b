#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira::detail {

// The number of items of the top-level "events" array of a request body (the last such member),
// read in one pass without building a tree, so a planted file of millions of tiny items costs no
// memory; none when the text has no such array or its brackets and strings do not balance.
std::optional<std::int64_t> CountBodyEvents(std::string_view body);

// Why a batch body cannot be what its name says (`events` events in `bytes` bytes); empty when
// it can.
std::string CheckBatchContent(std::string_view body, std::int64_t events, std::int64_t bytes);

}  // namespace quenvira::detail
