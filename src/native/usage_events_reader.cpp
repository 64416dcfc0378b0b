#include "native/usage_events_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/utf8.h"
#include "json/json_sax.h"
#include "native/arguments.h"
#include "native/usage_event_fields.h"
#include "native/usage_events_fast_read.h"

namespace quenvira::detail {
namespace {

namespace bj = boost::json;

constexpr char kNoEvents[] = "expected an object with an events array";
constexpr char kNotAnObject[] = "each event must be an object";

using namespace usage_event;

// What the last occurrence of a member was.
enum class Kind : unsigned char { Missing, String, Number, Other };

// One list of events being read: the root array, or one "events" member of the root object.
struct Candidate {
  std::vector<UsageEvent> events;
  std::optional<std::string> fault;  // the first, in the order the events come
};

class EventsHandler : public UnboundedJsonHandler {
 public:
  explicit EventsHandler(std::size_t expected) { root_.events.reserve(expected); }
  bool Stopped() const { return false; }

  // The events, or the argument's first fault thrown.
  std::vector<UsageEvent> Take() {
    if (rootIsArray_) return Finish(root_);
    if (eventsKind_ != Kind::Other || !eventsIsArray_) throw ArgumentFault(kNoEvents);
    return Finish(root_);
  }

  bool on_array_begin(bj::error_code&) {
    Begin(true);
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    if (inList_ && depth_ == listDepth_) inList_ = false;
    --depth_;
    return true;
  }
  bool on_object_begin(bj::error_code&) {
    Begin(false);
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    if (depth_ == listDepth_ + 1 && inList_) EndEvent();
    --depth_;
    return true;
  }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    const std::string_view key = Whole(s);
    if (depth_ == 1 && !rootIsArray_) {
      // A later "events" member replaces what an earlier one held.
      atEventsKey_ = key == "events";
      if (atEventsKey_) {
        root_ = Candidate{};
        eventsKind_ = Kind::Missing;
        eventsIsArray_ = false;
        inList_ = false;
      }
    } else if (inList_ && depth_ == listDepth_ + 1) {
      field_ = FieldOf(key);
    }
    part_.clear();
    return true;
  }

  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    Scalar(Kind::String, s);
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t value, bj::string_view s, bj::error_code&) {
    // The parser's own value: an integer it reads as int64 is what ParseInt64 reads from the text.
    if (InEventMember()) {
      MemberCount(value);
      part_.clear();
      return true;
    }
    Scalar(Kind::Number, s);
    return true;
  }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) {
    Scalar(Kind::Number, s);
    return true;
  }
  bool on_double(double, bj::string_view s, bj::error_code&) {
    Scalar(Kind::Number, s);
    return true;
  }
  bool on_bool(bool, bj::error_code&) {
    Scalar(Kind::Other, {});
    return true;
  }
  bool on_null(bj::error_code&) {
    Scalar(Kind::Other, {});
    return true;
  }

 private:
  // The text of a key, string or number: the parts gathered so far and the last one.
  std::string_view Whole(bj::string_view last) {
    if (part_.empty()) return {last.data(), last.size()};
    part_.append(last.data(), last.size());
    return part_;
  }

  void Begin(bool isArray) {
    ++depth_;
    if (depth_ == 1) {
      rootIsArray_ = isArray;
      if (isArray) StartList();
      return;
    }
    if (depth_ == 2 && atEventsKey_) {
      atEventsKey_ = false;
      eventsKind_ = Kind::Other;
      eventsIsArray_ = isArray;
      if (isArray) StartList();
      return;
    }
    if (!inList_) return;
    if (depth_ == listDepth_ + 1) {
      if (isArray)
        Fail(kNotAnObject);
      else
        StartEvent();
    } else if (depth_ == listDepth_ + 2) {
      Member(Kind::Other, {});  // a container as a member's value
    }
  }

  void StartList() {
    inList_ = true;
    listDepth_ = depth_;
  }

  void Scalar(Kind kind, bj::string_view last) {
    const std::string_view text = Whole(last);
    if (depth_ == 1 && atEventsKey_) {
      atEventsKey_ = false;
      eventsKind_ = Kind::Other;  // present, but no array
    } else if (inList_ && depth_ == listDepth_) {
      Fail(kNotAnObject);
    } else if (inList_ && depth_ == listDepth_ + 1) {
      Member(kind, text);
    }
    part_.clear();
  }

  // A scalar is about to be read as a member of the event being read.
  bool InEventMember() const {
    return !(depth_ == 1 && atEventsKey_) && inList_ && depth_ == listDepth_ + 1;
  }

  void Member(Kind kind, std::string_view text) {
    if (field_ == None || !inEvent_) return;
    kinds_[field_] = kind;
    if (kind == Kind::String || kind == Kind::Number) texts_[field_].assign(text);
    counted_[field_] = false;  // a number here is out of the int64 range or not an integer
    field_ = None;
  }

  void MemberCount(std::int64_t value) {
    if (field_ == None || !inEvent_) return;
    kinds_[field_] = Kind::Number;
    counted_[field_] = true;
    counts_[field_] = value;
    field_ = None;
  }

  void StartEvent() {
    inEvent_ = !root_.fault;
    kinds_.fill(Kind::Missing);
    field_ = None;
  }

  void Fail(const std::string& fault) {
    if (!root_.fault) root_.fault = fault;
  }

  void ReadText(Field f, std::string& out) const {
    if (kinds_[f] == Kind::String) out.assign(texts_[f]);
  }

  std::int64_t Count(Field f) const {
    if (kinds_[f] != Kind::Number) return 0;
    if (counted_[f]) return counts_[f];
    return CountFromText(f);
  }

  // A number the parser did not read as int64: out of range, or not an integer.
  std::int64_t CountFromText(Field f) const {
    auto value = ParseInt64(texts_[f]);
    if (!value)
      throw ArgumentFault("The value of '" + std::string(kNames[f]) + "' (" + texts_[f] +
                          ") is not an integer within the signed 64-bit range.");
    return *value;
  }

  void EndEvent() {
    if (!inEvent_) return;
    inEvent_ = false;
    // Read in place at the end of the list; taken off again on a fault.
    UsageEvent& event = root_.events.emplace_back();
    try {
      ReadText(EventId, event.EventId);
      ReadText(Meter, event.Meter);
      ReadText(Model, event.Model);
      event.InputTokens = Count(Input);
      event.OutputTokens = Count(Output);
      event.CachedInputTokens = Count(Cached);
      event.CacheWriteTokens = Count(CacheWrite);
      event.ReasoningTokens = Count(Reasoning);
      event.Quantity = Count(Quantity);
      if (kinds_[At] == Kind::String && !texts_[At].empty()) {
        event.OccurredAt = ParseArgumentDate(texts_[At]);
        if (!event.OccurredAt)
          throw ArgumentFault("The value of 'occurredAt' is not a valid date and time.");
      }
    } catch (const ArgumentFault& fault) {
      root_.events.pop_back();
      Fail(fault.what());
    }
  }

  static std::vector<UsageEvent> Finish(Candidate& candidate) {
    if (candidate.fault) throw ArgumentFault(*candidate.fault);
    return std::move(candidate.events);
  }

  Candidate root_;
  std::size_t depth_ = 0;
  bool rootIsArray_ = false;
  bool atEventsKey_ = false;  // the root object's "events" value comes next
  Kind eventsKind_ = Kind::Missing;
  bool eventsIsArray_ = false;
  bool inList_ = false;
  std::size_t listDepth_ = 0;
  bool inEvent_ = false;
  Field field_ = None;
  std::array<Kind, None> kinds_{};
  std::array<std::string, None> texts_;
  std::array<bool, None> counted_{};  // read as int64 by the parser: counts_ holds the value
  std::array<std::int64_t, None> counts_{};
  std::string part_;
};

}  // namespace

std::vector<UsageEvent> ReadUsageEvents(std::optional<std::string_view> text) {
  if (text)
    if (auto events = FastReadUsageEvents(*text)) return std::move(*events);
  return ReadUsageEventsFully(text);
}

std::vector<UsageEvent> ReadUsageEventsFully(std::optional<std::string_view> text) {
  if (!text || IsNullOrWhiteSpace(*text)) throw ArgumentFault(kNoEvents);
  // About one event per object opened; bounded so that a text of braces reserves little.
  const std::size_t braces = CountOf('{', *text);
  static constexpr JsonParseOptions kStrict{};
  bj::basic_parser<EventsHandler> parser(SaxParseOptions(kStrict),
                                         std::min(braces, text->size() / 32));
  try {
    FeedJson(parser, *text, kStrict);
  } catch (const JsonError& error) {
    throw ArgumentFault(error.what());
  }
  return parser.handler().Take();
}

CheckedUsageEvents::CheckedUsageEvents(std::optional<std::string_view> text) {
  if (text) {
    if (auto check = FastCheckUsageEvents(*text)) {
      count_ = check->Count;
      idBytes_ = check->IdBytes;
      cursor_ = std::make_unique<FastEventsCursor>(*text);
      return;
    }
  }
  read_ = ReadUsageEventsFully(text);
  count_ = read_.size();
  for (const UsageEvent& event : read_)
    idBytes_ += event.EventId.size();
}

CheckedUsageEvents::~CheckedUsageEvents() = default;

std::span<const UsageEvent> CheckedUsageEvents::Next(std::size_t most) {
  most = std::min(most, count_ - next_);
  if (!cursor_) {
    const auto chunk = std::span<const UsageEvent>(read_).subspan(next_, most);
    next_ += most;
    return chunk;
  }
  if (chunk_.size() < most) chunk_.resize(most);
  std::size_t n = 0;
  while (n < most && cursor_->Next(chunk_[n]))
    ++n;
  next_ += n;
  return {chunk_.data(), n};
}

}  // namespace quenvira::detail
