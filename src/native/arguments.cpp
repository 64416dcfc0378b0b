#include "native/arguments.h"

#include "core/utf8.h"
#include "json/json_parser.h"

namespace quenvira::detail {

JsonValue ReadArgument(const std::optional<std::string>& text) {
  if (!text || IsNullOrWhiteSpace(*text)) return JsonValue::Object();
  try {
    return ParseJson(*text);
  } catch (const JsonError& error) {
    throw ArgumentFault(error.what());
  }
}

std::optional<std::string> StringMember(const JsonValue& element, std::string_view name) {
  const JsonValue* member = element.Find(name);
  if (!member || !member->IsString()) return std::nullopt;
  return member->Text();
}

std::optional<DateTime> DateMember(const JsonValue& element, std::string_view name) {
  auto text = StringMember(element, name);
  if (!text || text->empty()) return std::nullopt;
  auto value = ParseArgumentDate(*text);
  if (!value)
    throw ArgumentFault("The value of '" + std::string(name) + "' is not a valid date and time.");
  return value;
}

}  // namespace quenvira::detail
