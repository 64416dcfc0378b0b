#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

// A member name written in the source (a string literal). Its wire text, "name": with quotes and
// colon, is made when the library is built, so writing a plain name (every name of the replies) is
// one copy; a name that needs escaping is escaped as it is written.
class JsonName {
 public:
  template <std::size_t N>
  consteval JsonName(const char (&text)[N])  // NOLINT: a literal converts implicitly
      : text_(text, N - 1) {
    if (N - 1 + 3 > sizeof wire_) return;
    for (const char c : text_)
      if (c < 0x20 || c > 0x7E || std::string_view("\"&'+<>\\`").find(c) != std::string_view::npos)
        return;
    wire_[0] = '"';
    for (std::size_t i = 0; i < N - 1; ++i)
      wire_[i + 1] = text[i];
    wire_[N] = '"';
    wire_[N + 1] = ':';
    wireSize_ = N + 2;
  }
  std::string_view Text() const { return text_; }
  // The name's "name": text; empty when the name needs escaping.
  std::string_view Wire() const { return {wire_, wireSize_}; }

 private:
  std::string_view text_;
  std::size_t wireSize_ = 0;
  char wire_[40] = {};
};

// A compact JSON writer: no white space. Commas are placed by the writer.
class JsonWriter {
 public:
  JsonWriter() { out_.reserve(256); }

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // A name written in the source: w.Key("balance").
  void Key(const JsonName& name) {
    const std::string_view wire = name.Wire();
    if (wire.empty()) return KeyText(name.Text());
    BeforeValue();
    out_.append(wire);
    afterKey_ = true;
  }
  // A name known only at run time (a string, a view, a pointer), escaped as it is written.
  template <class Text>
  requires(!std::is_array_v<Text> &&
           std::is_convertible_v<const Text&, std::string_view>) void Key(const Text& name) {
    KeyText(name);
  }
  // A name already written as a quoted, escaped JSON string (without the colon).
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
  void KeyText(std::string_view name);
  void Quoted(std::string_view ascii);  // a string that needs no escaping
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

}  // namespace quenvira
