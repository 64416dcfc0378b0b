#pragma once

// The catalogue's reader without a DOM: Boost.JSON's SAX parser fills the record as the text goes
// by. It takes and refuses exactly what SdkJson::Deserialize does, but reports no fault, only no
// value: for answers of the service, where any fault means "unusable".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "json/json_sax.h"
#include "transport/sdk_json.h"

namespace quenvira::detail {

// One scalar as the parser hands it.
struct JsonToken {
  JsonKind Kind = JsonKind::Null;
  std::string_view Text;  // a string's unescaped text, a number's own text
  bool Bool = false;
};

class JsonFrameStack;

// An open object or array and the value it is filling.
class JsonFrame {
 public:
  enum class Begun { Refused, Pushed, Skipped };
  virtual ~JsonFrame() = default;
  virtual void Key(std::string_view) {}
  virtual bool Scalar(const JsonToken& token) = 0;
  virtual Begun Begin(bool isArray, JsonFrameStack& stack) = 0;
};

// The open frames, innermost last. A closed frame stays for the next value opened at its depth:
// an array of records reads all its items through one record frame instead of one each.
class JsonFrameStack {
 public:
  template <class Frame, class Out, class... Options>
  void Push(Out& out, const Options&... options) {
    if (open_ == frames_.size()) {
      frames_.push_back(std::make_unique<Frame>(out, options...));
    } else {
      const JsonFrame& kept = *frames_[open_];
      if (typeid(kept) == typeid(Frame))
        static_cast<Frame&>(*frames_[open_]).Reset(out, options...);
      else
        frames_[open_] = std::make_unique<Frame>(out, options...);
    }
    ++open_;
  }
  void Pop() { --open_; }
  bool Empty() const { return open_ == 0; }
  JsonFrame& Top() const { return *frames_[open_ - 1]; }

 private:
  std::vector<std::unique_ptr<JsonFrame>> frames_;
  std::size_t open_ = 0;
};

template <class T>
bool ReadToken(const JsonToken& t, T& out);
// `fresh`: `out` was value-initialized just now (a new item, an emplaced optional), so a record
// need not be cleared first.
template <class T>
JsonFrame::Begun BeginValue(T& out, bool isArray, JsonFrameStack& stack, const JsonReadOptions& o,
                            bool fresh = false);

bool ReadTokenBool(const JsonToken& t, bool& out);
bool ReadTokenInt32(const JsonToken& t, std::int32_t& out);
bool ReadTokenInt64(const JsonToken& t, std::int64_t& out);
bool ReadTokenString(const JsonToken& t, std::string& out);
bool ReadTokenDecimal(const JsonToken& t, Decimal& out);
bool ReadTokenDateTime(const JsonToken& t, DateTime& out);
bool ReadTokenGuid(const JsonToken& t, Guid& out);

// Members matched by name in declaration order; a later duplicate overwrites an earlier one, and
// what matches no field is skipped.
template <class T>
class RecordFrame final : public JsonFrame {
 public:
  RecordFrame(T& out, const JsonReadOptions& o, bool fresh) : out_(&out), options_(o) {
    if (!fresh) *out_ = T{};
  }
  void Reset(T& out, const JsonReadOptions&, bool fresh) {
    out_ = &out;
    field_ = last_ = -1;
    if (!fresh) *out_ = T{};
  }

  // Answers mostly list members in declaration order, so the member after the last one matched
  // is tried first; names being distinct, that finds the same member a scan from the top would.
  void Key(std::string_view key) override {
    static constexpr auto kNames = FieldNames<T>();
    static_assert(FieldNamesDistinctIgnoringCase<T>());
    const std::size_t next = static_cast<std::size_t>(last_ + 1);
    if (next < kNames.size() && NamesMatch(kNames[next], key, options_)) {
      field_ = last_ = static_cast<int>(next);
      return;
    }
    field_ = -1;
    for (std::size_t i = 0; i < kNames.size(); ++i)
      if (NamesMatch(kNames[i], key, options_)) {
        field_ = last_ = static_cast<int>(i);
        return;
      }
  }

  bool Scalar(const JsonToken& token) override {
    bool ok = true;
    if (field_ >= 0) WithField([&](auto& member) { ok = ReadToken(token, member); });
    return ok;
  }

  Begun Begin(bool isArray, JsonFrameStack& stack) override {
    if (field_ < 0) return Begun::Skipped;
    Begun begun = Begun::Refused;
    WithField([&](auto& member) { begun = BeginValue(member, isArray, stack, options_); });
    return begun;
  }

 private:
  template <class Visit>
  void WithField(Visit&& visit) {
    int index = 0;
    std::apply(
        [&](const auto&... field) {
          (void)((index++ == field_ ? (visit(out_->*(field.Member)), true) : false) || ...);
        },
        JsonRecord<T>::Fields);
  }

  T* out_;
  const JsonReadOptions& options_;
  int field_ = -1;
  int last_ = -1;  // the member matched last
};

template <class V>
class ArrayFrame final : public JsonFrame {
 public:
  ArrayFrame(V& out, const JsonReadOptions& o) : out_(&out), options_(o) { out_->clear(); }
  void Reset(V& out, const JsonReadOptions&) {
    out_ = &out;
    out_->clear();
  }
  bool Scalar(const JsonToken& token) override { return ReadToken(token, out_->emplace_back()); }
  Begun Begin(bool isArray, JsonFrameStack& stack) override {
    // From a braced temporary: emplace_back() value-initializes, zeroing the whole item first.
    return BeginValue(out_->emplace_back(typename V::value_type{}), isArray, stack, options_, true);
  }

 private:
  V* out_;
  const JsonReadOptions& options_;
};

class MapFrame final : public JsonFrame {
 public:
  explicit MapFrame(std::map<std::string, std::string>& out) : out_(&out) { out_->clear(); }
  void Reset(std::map<std::string, std::string>& out) {
    out_ = &out;
    out_->clear();
  }
  void Key(std::string_view key) override { key_.assign(key); }
  bool Scalar(const JsonToken& token) override { return ReadTokenString(token, (*out_)[key_]); }
  Begun Begin(bool, JsonFrameStack&) override { return Begun::Refused; }

 private:
  std::map<std::string, std::string>* out_;
  std::string key_;
};

template <class T>
bool ReadToken(const JsonToken& t, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    return ReadTokenBool(t, out);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return ReadTokenInt32(t, out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return ReadTokenInt64(t, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return ReadTokenString(t, out);
  } else if constexpr (std::is_same_v<T, Decimal>) {
    return ReadTokenDecimal(t, out);
  } else if constexpr (std::is_same_v<T, DateTime>) {
    return ReadTokenDateTime(t, out);
  } else if constexpr (std::is_same_v<T, Guid>) {
    return ReadTokenGuid(t, out);
  } else if constexpr (IsOptional<T>::value) {
    if (t.Kind == JsonKind::Null) {
      out.reset();
      return true;
    }
    return ReadToken(t, out.emplace());
  } else if constexpr (IsVector<T>::value ||
                       std::is_same_v<T, std::map<std::string, std::string>>) {
    out.clear();
    return t.Kind == JsonKind::Null;
  } else if constexpr (JsonRecordType<T>) {
    out = T{};
    return t.Kind == JsonKind::Null;
  } else {
    static_assert(kAlwaysFalse<T>, "no streaming JSON form for this type");
  }
}

template <class T>
JsonFrame::Begun BeginValue(T& out, bool isArray, JsonFrameStack& stack, const JsonReadOptions& o,
                            bool fresh) {
  if constexpr (IsOptional<T>::value) {
    return BeginValue(out.emplace(), isArray, stack, o, true);
  } else if constexpr (IsVector<T>::value) {
    if (!isArray) return JsonFrame::Begun::Refused;
    stack.Push<ArrayFrame<T>>(out, o);
    return JsonFrame::Begun::Pushed;
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    if (isArray) return JsonFrame::Begun::Refused;
    stack.Push<MapFrame>(out);
    return JsonFrame::Begun::Pushed;
  } else if constexpr (JsonRecordType<T>) {
    if (isArray) return JsonFrame::Begun::Refused;
    stack.Push<RecordFrame<T>>(out, o, fresh);
    return JsonFrame::Begun::Pushed;
  } else {
    return JsonFrame::Begun::Refused;
  }
}

// The SAX handler: routes each event to the innermost open frame; a member no field takes is
// skipped whole. It stops at the first value the target cannot take.
class StreamingReader : public StoppableJsonHandler {
 public:
  // `root` is handed the top-level value when it is an object or array or no null.
  using RootBegin = JsonFrame::Begun (*)(void* target, bool isArray, JsonFrameStack& stack,
                                         const JsonReadOptions& o);
  using RootScalar = bool (*)(void* target, const JsonToken& token);
  StreamingReader(void* target, RootBegin begin, RootScalar scalar, const JsonReadOptions& o)
      : target_(target), rootBegin_(begin), rootScalar_(scalar), options_(o) {}

  bool RootIsNull() const { return rootIsNull_; }

  bool on_object_begin(boost::json::error_code& ec) { return Open(false, ec); }
  bool on_array_begin(boost::json::error_code& ec) { return Open(true, ec); }
  bool on_object_end(std::size_t, boost::json::error_code&) { return Close(); }
  bool on_array_end(std::size_t, boost::json::error_code&) { return Close(); }

  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    if (skip_ == 0) stack_.Top().Key(Whole(s));
    part_.clear();
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    return Value({JsonKind::String, Whole(s)}, ec);
  }
  bool on_int64(std::int64_t, boost::json::string_view s, boost::json::error_code& ec) {
    return Value({JsonKind::Number, Whole(s)}, ec);
  }
  bool on_uint64(std::uint64_t, boost::json::string_view s, boost::json::error_code& ec) {
    return Value({JsonKind::Number, Whole(s)}, ec);
  }
  bool on_double(double, boost::json::string_view s, boost::json::error_code& ec) {
    return Value({JsonKind::Number, Whole(s)}, ec);
  }
  bool on_bool(bool b, boost::json::error_code& ec) { return Value({JsonKind::Bool, {}, b}, ec); }
  bool on_null(boost::json::error_code& ec) { return Value({JsonKind::Null, {}}, ec); }

 private:
  bool Open(bool isArray, boost::json::error_code& ec) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    const auto begun = stack_.Empty() ? rootBegin_(target_, isArray, stack_, options_)
                                      : stack_.Top().Begin(isArray, stack_);
    if (begun == JsonFrame::Begun::Refused) return Stop(ec);
    if (begun == JsonFrame::Begun::Skipped) skip_ = 1;
    return true;
  }

  bool Close() {
    if (skip_ > 0)
      --skip_;
    else
      stack_.Pop();
    return true;
  }

  bool Value(const JsonToken& token, boost::json::error_code& ec) {
    bool ok = true;
    if (skip_ == 0) {
      if (stack_.Empty()) {
        rootIsNull_ = token.Kind == JsonKind::Null;
        ok = rootIsNull_ || rootScalar_(target_, token);
      } else {
        ok = stack_.Top().Scalar(token);
      }
    }
    part_.clear();
    return ok || Stop(ec);
  }

  void* target_;
  RootBegin rootBegin_;
  RootScalar rootScalar_;
  const JsonReadOptions& options_;
  JsonFrameStack stack_;
  std::size_t skip_ = 0;
  bool rootIsNull_ = false;
};

}  // namespace quenvira::detail

namespace quenvira::SdkJson {

// As Deserialize, but any fault gives no value (as does a top-level null); never throws.
template <class T>
std::optional<T> TryRead(std::string_view text, const JsonReadOptions& o) noexcept {
  try {
    std::optional<T> out(std::in_place);
    boost::json::basic_parser<detail::StreamingReader> parser(
        detail::SaxParseOptions(JsonParseOptions{}), &*out,
        +[](void* target, bool isArray, detail::JsonFrameStack& stack, const JsonReadOptions& op) {
          return detail::BeginValue(*static_cast<T*>(target), isArray, stack, op);
        },
        +[](void* target, const detail::JsonToken& token) {
          return detail::ReadToken(token, *static_cast<T*>(target));
        },
        o);
    if (!detail::FeedJson(parser, text, JsonParseOptions{})) return std::nullopt;
    if (parser.handler().RootIsNull()) return std::nullopt;
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quenvira::SdkJson
