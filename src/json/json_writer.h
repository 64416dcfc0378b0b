#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "core/decimal.h"
#include "core/guid.h"

namespace quenvira {

class JsonValue;

// Appends `utf8` as a quoted JSON string with the library's conservative escaping: only printable
// ASCII other than " & ' + < > \ ` stays as it is; \n \r \t \b \f and \\ use their short forms;
// everything else (controls, non-ASCII) is \uXXXX with upper-case hex, two escapes for a character
// outside the BMP. The output is plain ASCII. Invalid UTF-8 is written as U+FFFD.
void AppendJsonString(std::string& out, std::string_view utf8);

// A member name's wire text, quotes included, for JsonWriter::EscapedKey: WireName(R"("name")").
// Checked at compile time to be quoted and plain, so it is written as it stands.
consteval std::string_view WireName(std::string_view quoted) {
  const std::size_t size = quoted.size();
  if (size < 2 || quoted.front() != '"' || quoted.back() != '"')
    throw "a wire name is written with its quotes";
  for (const char c : quoted.substr(1, size - 2))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      throw "a wire name is letters, digits and underscores: nothing to escape";
  return quoted;
}

// A compact JSON writer: no white space. Commas are placed by the writer.
class JsonWriter {
 public:
  JsonWriter() { out_.reserve(256); }

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);
  // A name already written as a quoted, escaped JSON string (without the colon). Inline, as is
  // BeforeValue: replies write a dozen names each.
  void EscapedKey(std::string_view quotedName) {
    BeforeValue();
    out_.append(quotedName);
    out_.push_back(':');
    afterKey_ = true;
  }

  void Null();
  void Bool(bool value);
  void Int(std::int64_t value);
  void String(std::string_view utf8);
  // Without these, a std::string or a literal would be ambiguous between the two overloads.
  void String(const std::string& utf8) { String(std::string_view(utf8)); }
  void String(const char* utf8) { String(std::string_view(utf8)); }
  void String(const std::optional<std::string>& value);  // null when absent
  void Number(const Decimal& value);                     // plain notation
  void Number(const std::optional<Decimal>& value);
  void DateTrimmed(const DateTime& value);    // service bodies: fraction's trailing zeros dropped
  void DateRoundTrip(const DateTime& value);  // replies: seven fraction digits
  void GuidValue(const Guid& value);
  void Value(const JsonValue& value);  // a DOM value, re-written with this writer's escaping
  void Raw(std::string_view json);     // a value already written as JSON
  // A value written straight onto the text so far by `append(std::string&& text)`, which returns
  // the text with the value added: bulk values go in without a copy of their own.
  template <class Append>
  void RawAppended(Append&& append) {
    BeforeValue();
    out_ = append(std::move(out_));
  }

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_.push_back(',');
      first_.back() = false;
    }
  }
  void Quoted(std::string_view ascii);  // a string that needs no escaping
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

}  // namespace quenvira
