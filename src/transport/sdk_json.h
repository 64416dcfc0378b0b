#pragma once

// The record catalogue: each record that crosses the JSON boundary lists its members once, as
//   template <> struct JsonRecord<UsageEvent> {
//     static constexpr auto Fields = std::make_tuple(JsonField{"eventId", &UsageEvent::EventId},
//     ...);
//   };
// and one generic writer and reader serve every record. Nothing is discovered at run time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "core/decimal.h"
#include "core/guid.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace quenvira {

// One member of a record: its wire name and where it lives.
template <class T, class M>
struct JsonField {
  std::string_view Name;
  M T::*Member;
};
template <class T, class M>
JsonField(std::string_view, M T::*) -> JsonField<T, M>;

// Specialised next to each record with its member list in declaration order.
template <class T>
struct JsonRecord;

struct JsonReadOptions {
  bool CaseInsensitive = false;  // match member names without regard to ASCII letter case
};

namespace detail {

template <class T>
concept JsonRecordType = requires {
  JsonRecord<T>::Fields;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
inline constexpr bool kAlwaysFalse = false;

// Where a value sits in the document, for error messages; built on the stack, rendered only on
// failure.
struct JsonPath {
  const JsonPath* Parent = nullptr;
  std::string_view Name;
  std::size_t Index = 0;
  bool IsIndex = false;
};

[[noreturn]] void ThrowReadError(const JsonPath* path, const char* expected, const JsonValue& v);
// Inline: readers compare every member name of an answer. Without regard to case, two bytes match
// when equal or when they are the same ASCII letter in the two cases (they differ in the case bit
// alone, and that bit set gives a lower-case letter).
inline bool NamesMatch(std::string_view wire, std::string_view name,
                       const JsonReadOptions& options) {
  if (wire.size() != name.size()) return false;
  if (!options.CaseInsensitive) return wire == name;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const auto a = static_cast<unsigned char>(wire[i]);
    const auto b = static_cast<unsigned char>(name[i]);
    if (a == b) continue;
    const unsigned lower = a | 0x20u;
    if ((a ^ b) != 0x20u || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

bool ReadBool(const JsonValue& v, const JsonPath* path);
std::int32_t ReadInt32(const JsonValue& v, const JsonPath* path);
std::int64_t ReadInt64(const JsonValue& v, const JsonPath* path);
std::string ReadString(const JsonValue& v, const JsonPath* path);  // null gives ""
Decimal ReadDecimal(const JsonValue& v, const JsonPath* path);
DateTime ReadDateTime(const JsonValue& v, const JsonPath* path);
Guid ReadGuid(const JsonValue& v, const JsonPath* path);

// The strict parse every Deserialize uses: no comments, no trailing commas, depth 64.
JsonValue ParseDocument(std::string_view text);

template <class T>
constexpr std::size_t FieldCount() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(JsonRecord<T>::Fields)>>;
}

// Each record's wire names, in declaration order.
template <class T>
constexpr std::array<std::string_view, FieldCount<T>()> FieldNames() {
  return std::apply([](const auto&... field) { return std::array{field.Name...}; },
                    JsonRecord<T>::Fields);
}

// No two names of a record are the same to a case-insensitive reader, so the first member that
// matches a name is the only one.
template <class T>
constexpr bool FieldNamesDistinctIgnoringCase() {
  const auto names = FieldNames<T>();
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t a = 0; a < names.size(); ++a)
    for (std::size_t b = a + 1; b < names.size(); ++b) {
      if (names[a].size() != names[b].size()) continue;
      std::size_t i = 0;
      while (i < names[a].size() && fold(names[a][i]) == fold(names[b][i]))
        ++i;
      if (i == names[a].size()) return false;
    }
  return true;
}

// Each record's wire names, quoted and escaped once per process. Never destroyed: a background
// thread may still write a record while the process runs its exit handlers.
template <class T>
const std::array<std::string, FieldCount<T>()>& EscapedNames() {
  static const auto* const names = [] {
    auto* out = new std::array<std::string, FieldCount<T>()>();
    std::size_t i = 0;
    std::apply([&](const auto&... field) { (AppendJsonString((*out)[i++], field.Name), ...); },
               JsonRecord<T>::Fields);
    return out;
  }();
  return *names;
}

template <class T>
void WriteAny(JsonWriter& w, const T& value);

template <class T>
void WriteRecord(JsonWriter& w, const T& value) {
  const auto& names = EscapedNames<T>();
  w.BeginObject();
  std::size_t i = 0;
  std::apply(
      [&](const auto&... field) {
        ((w.EscapedKey(names[i++]), WriteAny(w, value.*(field.Member))), ...);
      },
      JsonRecord<T>::Fields);
  w.EndObject();
}

template <class T>
void WriteAny(JsonWriter& w, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    w.Bool(value);
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
    w.Int(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(std::string_view(value));
  } else if constexpr (std::is_same_v<T, Decimal>) {
    w.Number(value);
  } else if constexpr (std::is_same_v<T, DateTime>) {
    w.DateTrimmed(value);
  } else if constexpr (std::is_same_v<T, Guid>) {
    w.GuidValue(value);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    w.Value(value);
  } else if constexpr (IsOptional<T>::value) {
    if (value)
      WriteAny(w, *value);
    else
      w.Null();
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& item : value)
      WriteAny(w, item);
    w.EndArray();
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    w.BeginObject();
    for (const auto& [key, text] : value) {
      w.Key(key);
      w.String(std::string_view(text));
    }
    w.EndObject();
  } else if constexpr (JsonRecordType<T>) {
    WriteRecord(w, value);
  } else {
    static_assert(kAlwaysFalse<T>, "no JSON form for this type");
  }
}

template <class T>
void ReadAny(const JsonValue& v, T& out, const JsonReadOptions& o, const JsonPath* path);

template <class T>
void ReadRecord(const JsonValue& v, T& out, const JsonReadOptions& o, const JsonPath* path) {
  if (!v.IsObject()) ThrowReadError(path, "an object", v);
  T record{};
  // Members in document order, so a later duplicate overwrites an earlier one; undeclared
  // members match no field and are skipped.
  for (const auto& entry : v.Members()) {
    std::apply(
        [&](const auto&... field) {
          const auto take = [&](const auto& f) {
            if (!NamesMatch(f.Name, entry.first, o)) return false;
            const JsonPath here{path, f.Name};
            ReadAny(entry.second, record.*(f.Member), o, &here);
            return true;
          };
          (take(field) || ...);
        },
        JsonRecord<T>::Fields);
  }
  out = std::move(record);
}

template <class T>
void ReadAny(const JsonValue& v, T& out, const JsonReadOptions& o, const JsonPath* path) {
  if constexpr (std::is_same_v<T, bool>) {
    out = ReadBool(v, path);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    out = ReadInt32(v, path);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = ReadInt64(v, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = ReadString(v, path);
  } else if constexpr (std::is_same_v<T, Decimal>) {
    out = ReadDecimal(v, path);
  } else if constexpr (std::is_same_v<T, DateTime>) {
    out = ReadDateTime(v, path);
  } else if constexpr (std::is_same_v<T, Guid>) {
    out = ReadGuid(v, path);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    out = v;
  } else if constexpr (IsOptional<T>::value) {
    if (v.IsNull()) {
      out.reset();
    } else {
      typename T::value_type inner{};
      ReadAny(v, inner, o, path);
      out = std::move(inner);
    }
  } else if constexpr (IsVector<T>::value) {
    T items;
    if (!v.IsNull()) {
      if (!v.IsArray()) ThrowReadError(path, "an array", v);
      items.resize(v.Items().size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        const JsonPath here{path, {}, i, true};
        ReadAny(v.Items()[i], items[i], o, &here);
      }
    }
    out = std::move(items);
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    T map;
    if (!v.IsNull()) {
      if (!v.IsObject()) ThrowReadError(path, "an object", v);
      for (const auto& [key, text] : v.Members()) {
        const JsonPath here{path, key};
        map[key] = ReadString(text, &here);
      }
    }
    out = std::move(map);
  } else if constexpr (JsonRecordType<T>) {
    if (v.IsNull())
      out = T{};
    else
      ReadRecord(v, out, o, path);
  } else {
    static_assert(kAlwaysFalse<T>, "no JSON form for this type");
  }
}

}  // namespace detail

namespace SdkJson {

// The catalogue's own reading rules: member names matched exactly.
const JsonReadOptions& Exact();
// Member names matched without regard to letter case: settings and every answer of the service.
const JsonReadOptions& CaseInsensitive();

template <class T>
void Write(JsonWriter& w, const T& value) {
  detail::WriteAny(w, value);
}

template <class T>
std::string Serialize(const T& value) {
  JsonWriter w;
  detail::WriteAny(w, value);
  return w.Take();
}

// Reads a DOM value as T by the catalogue's rules; throws JsonError naming the member path.
template <class T>
T ReadValue(const JsonValue& v, const JsonReadOptions& o) {
  T out{};
  detail::ReadAny(v, out, o, nullptr);
  return out;
}

// Parses one strict JSON value and reads it as T; a top-level null gives no value. Every fault
// (syntax, kind, range, trailing text) throws JsonError.
template <class T>
std::optional<T> Deserialize(std::string_view text, const JsonReadOptions* options = nullptr) {
  const JsonValue root = detail::ParseDocument(text);
  if (root.IsNull()) return std::nullopt;
  return ReadValue<T>(root, options ? *options : Exact());
}

// The raw element of a strict JSON text (null included); for looking into error bodies.
JsonValue DeserializeElement(std::string_view text);

}  // namespace SdkJson
}  // namespace quenvira
