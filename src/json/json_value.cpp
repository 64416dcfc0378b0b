#include "json/json_value.h"

#include <charconv>

#include "core/utf8.h"

namespace quenvira {

const char* KindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Bool:
      return "a boolean";
    case JsonKind::Number:
      return "a number";
    case JsonKind::String:
      return "a string";
    case JsonKind::Array:
      return "an array";
    case JsonKind::Object:
      return "an object";
  }
  return "a value";
}

JsonValue JsonValue::Bool(bool value) {
  JsonValue v;
  v.kind_ = JsonKind::Bool;
  v.bool_ = value;
  return v;
}

JsonValue JsonValue::Number(std::string text) {
  JsonValue v;
  v.kind_ = JsonKind::Number;
  v.text_ = std::move(text);
  return v;
}

JsonValue JsonValue::String(std::string text) {
  JsonValue v;
  v.kind_ = JsonKind::String;
  v.text_ = std::move(text);
  return v;
}

JsonValue JsonValue::Array(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind_ = JsonKind::Array;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::Object(std::vector<Member> members) {
  JsonValue v;
  v.kind_ = JsonKind::Object;
  v.members_ = std::move(members);
  return v;
}

const JsonValue* JsonValue::Find(std::string_view name) const {
  if (kind_ != JsonKind::Object) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

const JsonValue* JsonValue::FindCaseInsensitive(std::string_view name) const {
  if (kind_ != JsonKind::Object) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (EqualsIgnoreCase(it->first, name)) return &it->second;
  }
  return nullptr;
}

namespace {

template <class Int>
std::optional<Int> ParseInteger(std::string_view text) {
  // from_chars alone would accept a leading '-' only; reject '+', blanks and anything after digits.
  if (text.empty()) return std::nullopt;
  Int value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> ParseInt64(std::string_view numberText) {
  return ParseInteger<std::int64_t>(numberText);
}

std::optional<std::int32_t> ParseInt32(std::string_view numberText) {
  return ParseInteger<std::int32_t>(numberText);
}

}  // namespace quenvira
