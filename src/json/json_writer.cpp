#include "json/json_writer.h"

#include "json/json_bulk_writer.h"

#include <array>
#include <charconv>
#include <cstring>

#include "core/utf8.h"
#include "json/json_value.h"

namespace quenvira {
namespace {

// What to do with each byte: kSafe bytes are copied in runs; kHex becomes \u00XX; kLead starts a
// multi-byte UTF-8 sequence; any other entry is the letter of a two-character escape.
constexpr char kSafe = 0;
constexpr char kHex = 1;
constexpr char kLead = 2;

constexpr std::array<char, 256> MakeEscapeTable() {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80)
      table[c] = kLead;
    else if (c < 0x20 || c == 0x7F)
      table[c] = kHex;
    else
      table[c] = kSafe;
  }
  for (char c : {'"', '&', '\'', '+', '<', '>', '`'})
    table[static_cast<unsigned char>(c)] = kHex;
  table['\\'] = '\\';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['\b'] = 'b';
  table['\f'] = 'f';
  return table;
}

constexpr std::array<char, 256> kEscape = MakeEscapeTable();

void AppendUnitEscape(std::string& out, unsigned unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const char escape[6] = {'\\',
                          'u',
                          kDigits[(unit >> 12) & 0xF],
                          kDigits[(unit >> 8) & 0xF],
                          kDigits[(unit >> 4) & 0xF],
                          kDigits[unit & 0xF]};
  out.append(escape, 6);
}

void AppendCodePointEscape(std::string& out, char32_t cp) {
  if (cp < 0x10000) {
    AppendUnitEscape(out, cp);
    return;
  }
  cp -= 0x10000;
  AppendUnitEscape(out, 0xD800 + (cp >> 10));
  AppendUnitEscape(out, 0xDC00 + (cp & 0x3FF));
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out.reserve(out.size() + utf8.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    std::size_t run = i;
    while (run < n && kEscape[static_cast<unsigned char>(utf8[run])] == kSafe)
      ++run;
    out.append(utf8.data() + i, run - i);
    i = run;
    if (i == n) break;
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const char action = kEscape[byte];
    if (action == kHex) {
      AppendUnitEscape(out, byte);
      ++i;
    } else if (action == kLead) {
      AppendCodePointEscape(out, DecodeUtf8At(utf8, i));
    } else {
      const char escape[2] = {'\\', action};
      out.append(escape, 2);
      ++i;
    }
  }
  out.push_back('"');
}

char* WriteJsonString(char* out, std::string_view utf8) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto unit = [&out](unsigned u) {
    out[0] = '\\';
    out[1] = 'u';
    out[2] = kDigits[(u >> 12) & 0xF];
    out[3] = kDigits[(u >> 8) & 0xF];
    out[4] = kDigits[(u >> 4) & 0xF];
    out[5] = kDigits[u & 0xF];
    out += 6;
  };
  // Eight bytes that need no escape (their entries all kSafe, zero) go in one copy.
  const auto plain8 = [](const char* at) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    return (kEscape[p[0]] | kEscape[p[1]] | kEscape[p[2]] | kEscape[p[3]] | kEscape[p[4]] |
            kEscape[p[5]] | kEscape[p[6]] | kEscape[p[7]]) == kSafe;
  };
  *out++ = '"';
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    if (i + 8 <= n) {
      if (plain8(utf8.data() + i)) {
        std::memcpy(out, utf8.data() + i, 8);
        out += 8;
        i += 8;
        continue;
      }
    } else if (n >= 8 && plain8(utf8.data() + n - 8)) {
      // The last eight bytes, some of them written already: being plain, each of those was copied
      // as it is, so they end the output so far and are written again where they stand.
      std::memcpy(out - (i - (n - 8)), utf8.data() + n - 8, 8);
      out += n - i;
      break;
    }
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const char action = kEscape[byte];
    if (action == kSafe) {
      *out++ = utf8[i++];
    } else if (action == kHex) {
      unit(byte);
      ++i;
    } else if (action == kLead) {
      char32_t cp = DecodeUtf8At(utf8, i);
      if (cp < 0x10000) {
        unit(cp);
      } else {
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
      }
    } else {
      *out++ = '\\';
      *out++ = action;
      ++i;
    }
  }
  *out++ = '"';
  return out;
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_.push_back('{');
  first_.push_back(true);
}

void JsonWriter::EndObject() {
  out_.push_back('}');
  first_.pop_back();
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  first_.push_back(true);
}

void JsonWriter::EndArray() {
  out_.push_back(']');
  first_.pop_back();
}

void JsonWriter::KeyText(std::string_view name) {
  BeforeValue();
  AppendJsonString(out_, name);
  out_.push_back(':');
  afterKey_ = true;
}

void JsonWriter::Null() {
  BeforeValue();
  out_.append("null");
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_.append(value ? "true" : "false");
}

void JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  AppendJsonString(out_, utf8);
}

void JsonWriter::String(const std::optional<std::string>& value) {
  if (value)
    String(std::string_view(*value));
  else
    Null();
}

void JsonWriter::Number(const Decimal& value) {
  BeforeValue();
  out_.append(value.ToString());
}

void JsonWriter::Number(const std::optional<Decimal>& value) {
  if (value)
    Number(*value);
  else
    Null();
}

// Dates and identifiers are ASCII of their own making; they are written as they are, so a local
// time's offset keeps its plain '+'.
void JsonWriter::DateTrimmed(const DateTime& value) {
  Quoted(FormatTrimmed(value));
}

void JsonWriter::DateRoundTrip(const DateTime& value) {
  BeforeValue();
  out_.push_back('"');
  AppendRoundTrip(out_, value);
  out_.push_back('"');
}

void JsonWriter::GuidValue(const Guid& value) {
  String(value.ToString());
}

void JsonWriter::Value(const JsonValue& value) {
  switch (value.Kind()) {
    case JsonKind::Null:
      Null();
      break;
    case JsonKind::Bool:
      Bool(value.AsBool());
      break;
    case JsonKind::Number:
      Raw(value.Text());
      break;
    case JsonKind::String:
      String(std::string_view(value.Text()));
      break;
    case JsonKind::Array:
      BeginArray();
      for (const JsonValue& item : value.Items())
        Value(item);
      EndArray();
      break;
    case JsonKind::Object:
      BeginObject();
      for (const auto& [name, member] : value.Members()) {
        Key(name);
        Value(member);
      }
      EndObject();
      break;
  }
}

void JsonWriter::Quoted(std::string_view ascii) {
  BeforeValue();
  out_.push_back('"');
  out_.append(ascii);
  out_.push_back('"');
}

void JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  out_.append(json);
}

}  // namespace quenvira
