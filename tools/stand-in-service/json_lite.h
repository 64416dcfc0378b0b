#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small JSON reader and writer of the service's own, so that it does not share the library's
// JSON objects (tests link both). Numbers keep their source text, so amounts stay exact.
namespace quenvira::standin::detail {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  // Defined out of line: clang 14 cannot define the implicit one while std::pair<std::string,
  // JsonValue> asks whether JsonValue is default-constructible.
  JsonValue();
  Kind Type = Kind::Null;
  bool Boolean = false;
  std::string Text;  // a string's value, or a number's source text
  std::vector<JsonValue> Items;
  std::vector<std::pair<std::string, JsonValue>> Members;

  bool IsNull() const { return Type == Kind::Null; }
  bool IsString() const { return Type == Kind::String; }
  bool IsNumber() const { return Type == Kind::Number; }
  bool IsObject() const { return Type == Kind::Object; }
  bool IsArray() const { return Type == Kind::Array; }

  // The last member of that name (a later duplicate wins), or null.
  const JsonValue* Find(std::string_view name) const;
  // A string member's value, or none when absent or not a string.
  std::optional<std::string> StringOf(std::string_view name) const;
  // A whole-number member within 64 bits, or none.
  std::optional<std::int64_t> IntegerOf(std::string_view name) const;
};

// Strict JSON (no comments, no trailing commas, 64 levels at most); none on any fault.
std::optional<JsonValue> ParseJson(std::string_view text);

// A string literal with quotes; control and non-ASCII characters escaped as \uXXXX.
std::string JsonQuote(std::string_view text);

// Builds one compact JSON object member by member.
class ObjectWriter {
 public:
  ObjectWriter& String(std::string_view name, std::string_view value);
  ObjectWriter& OptionalString(std::string_view name, const std::optional<std::string>& value);
  ObjectWriter& Integer(std::string_view name, std::int64_t value);
  ObjectWriter& Bool(std::string_view name, bool value);
  ObjectWriter& Null(std::string_view name);
  // A value already in JSON form (a number's text, an array, an object).
  ObjectWriter& Raw(std::string_view name, std::string_view json);
  std::string Finish() const { return text_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string text_ = "{";
};

}  // namespace quenvira::standin::detail
