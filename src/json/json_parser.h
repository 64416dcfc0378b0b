#pragma once

#include <cstddef>
#include <string_view>

#include "json/json_value.h"

namespace quenvira {

struct JsonParseOptions {
  bool AllowComments = false;  // // and /* */
  bool AllowTrailingCommas = false;
  std::size_t MaxDepth = 64;
};

// Parses exactly one JSON value (white space around it allowed). Empty text, a second value,
// invalid UTF-8, too deep nesting and, unless allowed, comments and trailing commas throw
// JsonError.
JsonValue ParseJson(std::string_view text, const JsonParseOptions& options = {});

}  // namespace quenvira
