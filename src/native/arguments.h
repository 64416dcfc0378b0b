#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/date_time.h"
#include "json/json_value.h"

namespace quenvira::detail {

// A JSON argument that cannot be used: bad syntax, a value in the wrong format, or a structure
// that is not what the operation needs. The message is the fault's description.
class ArgumentFault : public std::runtime_error {
 public:
  explicit ArgumentFault(const std::string& description) : std::runtime_error(description) {}
};

// Reads an argument text: none, empty or white space is "{}"; otherwise one strict JSON value.
// Throws ArgumentFault for a syntax fault.
JsonValue ReadArgument(const std::optional<std::string>& text);

// The member's string when the element is an object and the member is a JSON string; otherwise
// none.
std::optional<std::string> StringMember(const JsonValue& element, std::string_view name);
// Text read as a date (always UTC); none for no value or empty text; ArgumentFault for no date.
std::optional<DateTime> DateMember(const JsonValue& element, std::string_view name);

}  // namespace quenvira::detail
