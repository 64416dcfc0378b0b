#include "transport/sdk_json.h"

#include "transport/sdk_json_stream.h"

#include <vector>

#include "json/json_parser.h"

namespace quenvira {
namespace detail {
namespace {

std::string RenderPath(const JsonPath* path) {
  std::vector<const JsonPath*> chain;
  for (const JsonPath* p = path; p != nullptr; p = p->Parent)
    chain.push_back(p);
  std::string out = "$";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->IsIndex) {
      out += '[' + std::to_string((*it)->Index) + ']';
    } else {
      out += '.';
      out += (*it)->Name;
    }
  }
  return out;
}

// Read errors show a boolean's or a number's own value; other values by their kind.
std::string DescribeFound(const JsonValue& v) {
  if (v.IsBool()) return v.AsBool() ? "true" : "false";
  if (v.IsNumber()) return "the number " + v.Text();
  return KindName(v.Kind());
}

}  // namespace

void ThrowReadError(const JsonPath* path, const char* expected, const JsonValue& v) {
  throw JsonError("The JSON value at '" + RenderPath(path) + "' could not be read: expected " +
                  expected + ", found " + DescribeFound(v) + ".");
}

bool ReadBool(const JsonValue& v, const JsonPath* path) {
  if (!v.IsBool()) ThrowReadError(path, "true or false", v);
  return v.AsBool();
}

std::int32_t ReadInt32(const JsonValue& v, const JsonPath* path) {
  std::optional<std::int32_t> value;
  if (v.IsNumber()) value = ParseInt32(v.Text());
  if (!value) ThrowReadError(path, "a 32-bit integer", v);
  return *value;
}

std::int64_t ReadInt64(const JsonValue& v, const JsonPath* path) {
  std::optional<std::int64_t> value;
  if (v.IsNumber()) value = ParseInt64(v.Text());
  if (!value) ThrowReadError(path, "a 64-bit integer", v);
  return *value;
}

std::string ReadString(const JsonValue& v, const JsonPath* path) {
  if (v.IsNull()) return {};
  if (!v.IsString()) ThrowReadError(path, "a string", v);
  return v.Text();
}

Decimal ReadDecimal(const JsonValue& v, const JsonPath* path) {
  std::optional<Decimal> value;
  if (v.IsNumber()) value = Decimal::Parse(v.Text());
  if (!value) ThrowReadError(path, "a decimal number", v);
  return *value;
}

DateTime ReadDateTime(const JsonValue& v, const JsonPath* path) {
  std::optional<DateTime> value;
  if (v.IsString()) value = ParseIso8601(v.Text());
  if (!value) ThrowReadError(path, "an ISO 8601 date and time", v);
  return *value;
}

Guid ReadGuid(const JsonValue& v, const JsonPath* path) {
  std::optional<Guid> value;
  // Only the 36-character hyphenated form, the one the writer produces.
  if (v.IsString() && v.Text().size() == 36) value = Guid::Parse(v.Text());
  if (!value) ThrowReadError(path, "a unique identifier", v);
  return *value;
}

bool ReadTokenBool(const JsonToken& t, bool& out) {
  out = t.Bool;
  return t.Kind == JsonKind::Bool;
}

bool ReadTokenInt32(const JsonToken& t, std::int32_t& out) {
  const auto value = t.Kind == JsonKind::Number ? ParseInt32(t.Text) : std::nullopt;
  if (value) out = *value;
  return value.has_value();
}

bool ReadTokenInt64(const JsonToken& t, std::int64_t& out) {
  const auto value = t.Kind == JsonKind::Number ? ParseInt64(t.Text) : std::nullopt;
  if (value) out = *value;
  return value.has_value();
}

bool ReadTokenString(const JsonToken& t, std::string& out) {
  if (t.Kind == JsonKind::Null) {
    out.clear();
    return true;
  }
  out.assign(t.Text);
  return t.Kind == JsonKind::String;
}

bool ReadTokenDecimal(const JsonToken& t, Decimal& out) {
  const auto value = t.Kind == JsonKind::Number ? Decimal::Parse(t.Text) : std::nullopt;
  if (value) out = *value;
  return value.has_value();
}

bool ReadTokenDateTime(const JsonToken& t, DateTime& out) {
  const auto value = t.Kind == JsonKind::String ? ParseIso8601(t.Text) : std::nullopt;
  if (value) out = *value;
  return value.has_value();
}

bool ReadTokenGuid(const JsonToken& t, Guid& out) {
  const auto value =
      t.Kind == JsonKind::String && t.Text.size() == 36 ? Guid::Parse(t.Text) : std::nullopt;
  if (value) out = *value;
  return value.has_value();
}

JsonValue ParseDocument(std::string_view text) {
  static constexpr JsonParseOptions kStrict{};
  return ParseJson(text, kStrict);
}

}  // namespace detail

namespace SdkJson {

const JsonReadOptions& Exact() {
  static constexpr JsonReadOptions kExact{};
  return kExact;
}

const JsonReadOptions& CaseInsensitive() {
  static constexpr JsonReadOptions kCaseInsensitive{true};
  return kCaseInsensitive;
}

JsonValue DeserializeElement(std::string_view text) {
  return detail::ParseDocument(text);
}

}  // namespace SdkJson
}  // namespace quenvira
