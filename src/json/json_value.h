#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenvira {

enum class JsonKind { Null, Bool, Number, String, Array, Object };

// "null", "a boolean", "a number", "a string", "an array", "an object": for messages.
const char* KindName(JsonKind kind);

// A small JSON DOM. Objects keep their members in document order, duplicates included; numbers
// keep the text they were written with, so no precision is lost before a reader decides.
class JsonValue {
 public:
  using Member = std::pair<std::string, JsonValue>;

  JsonValue() = default;  // null
  static JsonValue Null() { return {}; }
  static JsonValue Bool(bool value);
  static JsonValue Number(std::string text);
  static JsonValue String(std::string text);
  static JsonValue Array(std::vector<JsonValue> items = {});
  static JsonValue Object(std::vector<Member> members = {});

  JsonKind Kind() const { return kind_; }
  bool IsNull() const { return kind_ == JsonKind::Null; }
  bool IsObject() const { return kind_ == JsonKind::Object; }
  bool IsArray() const { return kind_ == JsonKind::Array; }
  bool IsString() const { return kind_ == JsonKind::String; }
  bool IsNumber() const { return kind_ == JsonKind::Number; }
  bool IsBool() const { return kind_ == JsonKind::Bool; }

  bool AsBool() const { return bool_; }
  // The string's unescaped UTF-8 for a string, the number's own text for a number.
  const std::string& Text() const { return text_; }
  const std::vector<JsonValue>& Items() const { return items_; }
  std::vector<JsonValue>& Items() { return items_; }
  const std::vector<Member>& Members() const { return members_; }
  std::vector<Member>& Members() { return members_; }

  // Member lookup on an object; the last occurrence of a name wins. nullptr when this is no object
  // or the member is missing.
  const JsonValue* Find(std::string_view name) const;
  const JsonValue* FindCaseInsensitive(std::string_view name) const;

 private:
  JsonKind kind_ = JsonKind::Null;
  bool bool_ = false;
  std::string text_;
  std::vector<JsonValue> items_;
  std::vector<Member> members_;
};

// A read that failed: bad syntax, a value of the wrong kind, a number out of range. The message
// names the position or the member.
class JsonError : public std::runtime_error {
 public:
  explicit JsonError(const std::string& message) : std::runtime_error(message) {}
};

// Integer readings of a number's text: digits only (no fraction, no exponent) within range.
std::optional<std::int64_t> ParseInt64(std::string_view numberText);
std::optional<std::int32_t> ParseInt32(std::string_view numberText);

}  // namespace quenvira
