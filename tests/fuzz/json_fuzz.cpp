// The JSON reader and DOM, strict and with comments and trailing commas: whatever parses is
// written as ASCII that parses strictly again and writes to the same text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "json/json_parser.h"
#include "json/json_writer.h"

using namespace quenvira;
using quenvira::fuzz::Require;

namespace {

std::optional<JsonValue> TryParse(std::string_view text, const JsonParseOptions& options) {
  try {
    return ParseJson(text, options);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

std::string Write(const JsonValue& value) {
  JsonWriter writer;
  writer.Value(value);
  return writer.Take();
}

// Written text is strict JSON, ASCII, and a fixed point of parse -> write.
std::string RequireStable(const JsonValue& value) {
  const std::string first = Write(value);
  Require(fuzz::IsAscii(first), "written JSON is not ASCII", first);
  const auto again = TryParse(first, {});
  Require(again.has_value(), "written JSON does not parse strictly", first);
  const std::string second = Write(*again);
  Require(first == second, "write -> parse -> write changed the text", first + "\n  " + second);
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonParseOptions lenient;
  lenient.AllowComments = true;
  lenient.AllowTrailingCommas = true;

  const auto strict = TryParse(text, {});
  const auto relaxed = TryParse(text, lenient);
  if (strict) {
    // What strict reading accepts, the lenient reading accepts as the same document.
    Require(relaxed.has_value(), "lenient parse refused a strict document", text);
    Require(RequireStable(*strict) == RequireStable(*relaxed),
            "lenient and strict documents differ", text);
  } else if (relaxed) {
    RequireStable(*relaxed);
  }
  return 0;
}
