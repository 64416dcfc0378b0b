#include "native/usage_events_fast_read.h"

#include <array>
#include <cstring>
#include <string>

#include "json/json_sax.h"

namespace quenvira::detail {
namespace {

namespace bj = boost::json;

// The members in the order clients write them; a member's index is its place in that order.
enum Field {
  EventId,
  Meter,
  Model,
  Input,
  Output,
  Cached,
  CacheWrite,
  Reasoning,
  Quantity,
  At,
  None
};
constexpr std::array<std::string_view, None> kNames = {
    "eventId",          "meter",           "model",
    "inputTokens",      "outputTokens",    "cachedInputTokens",
    "cacheWriteTokens", "reasoningTokens", "quantity",
    "occurredAt"};

class EventsScan : public UnboundedJsonHandler {
 public:
  EventsScan(std::vector<UsageEvent>& out, std::size_t expected) : out_(out) {
    out_.reserve(expected);
  }

  bool Stopped() const { return stopped_; }
  bool Complete() const { return where_ == Where::Done; }

  bool on_array_begin(bj::error_code& ec) {
    if (where_ == Where::Start || (where_ == Where::Root && eventsKey_)) {
      where_ = Where::List;
      return true;
    }
    return Stop(ec);
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    where_ = rootIsObject_ ? Where::RootAfter : Where::Done;
    return true;
  }
  bool on_object_begin(bj::error_code& ec) {
    if (where_ == Where::Start) {
      where_ = Where::Root;
      rootIsObject_ = true;
      return true;
    }
    if (where_ != Where::List) return Stop(ec);
    where_ = Where::Event;
    next_ = EventId;
    out_.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code& ec) {
    if (where_ == Where::Event) {
      where_ = Where::List;
      return true;
    }
    if (where_ != Where::RootAfter) return Stop(ec);  // {} has no events
    where_ = Where::Done;
    return true;
  }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view key = Whole(s);
    part_.clear();
    if (where_ == Where::Root) {
      eventsKey_ = key == "events";
      return eventsKey_ || Stop(ec);
    }
    if (where_ != Where::Event) return Stop(ec);  // a second member of the root object
    // The next expected name first: the usual case is one comparison.
    for (int f = next_; f < None; ++f)
      if (key == kNames[f]) {
        field_ = static_cast<Field>(f);
        next_ = f + 1;
        return true;
      }
    return Stop(ec);
  }

  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view text = Whole(s);
    bool ok = where_ == Where::Event;
    if (ok) {
      UsageEvent& event = out_.back();
      switch (field_) {
        case EventId:
          event.EventId.assign(text);
          break;
        case Meter:
          event.Meter.assign(text);
          break;
        case Model:
          event.Model.assign(text);
          break;
        case At:
          if (!text.empty()) {
            event.OccurredAt = ParseArgumentDate(text);
            ok = event.OccurredAt.has_value();  // the full reader words the fault
          }
          break;
        default:
          ok = false;  // a count as text
          break;
      }
    }
    part_.clear();
    return ok || Stop(ec);
  }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t value, bj::string_view, bj::error_code& ec) {
    part_.clear();
    if (where_ != Where::Event || field_ < Input || field_ > Quantity) return Stop(ec);
    UsageEvent& event = out_.back();
    std::int64_t* const counts[] = {&event.InputTokens,       &event.OutputTokens,
                                    &event.CachedInputTokens, &event.CacheWriteTokens,
                                    &event.ReasoningTokens,   &event.Quantity};
    *counts[field_ - Input] = value;
    return true;
  }
  bool on_uint64(std::uint64_t, bj::string_view, bj::error_code& ec) { return Stop(ec); }
  bool on_double(double, bj::string_view, bj::error_code& ec) { return Stop(ec); }
  bool on_bool(bool, bj::error_code& ec) { return Stop(ec); }
  bool on_null(bj::error_code& ec) {
    // occurredAt's null is its absence; any other null is left to the full reader.
    return (where_ == Where::Event && field_ == At) || Stop(ec);
  }

 private:
  enum class Where { Start, Root, List, Event, RootAfter, Done };

  std::string_view Whole(bj::string_view last) {
    if (part_.empty()) return {last.data(), last.size()};
    part_.append(last.data(), last.size());
    return part_;
  }

  bool Stop(bj::error_code& ec) {
    stopped_ = true;
    ec = bj::error::syntax;
    return false;
  }

  std::vector<UsageEvent>& out_;
  Where where_ = Where::Start;
  bool rootIsObject_ = false;
  bool eventsKey_ = false;
  int next_ = EventId;
  Field field_ = None;
  bool stopped_ = false;
  std::string part_;
};

std::size_t CountOf(char c, std::string_view text) {
  std::size_t count = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data();; ++count) {
    const void* found = std::memchr(at, c, static_cast<std::size_t>(end - at));
    if (!found) return count;
    at = static_cast<const char*>(found) + 1;
  }
}

}  // namespace

std::optional<std::vector<UsageEvent>> FastReadUsageEvents(std::string_view text) {
  try {
    std::optional<std::vector<UsageEvent>> out(std::in_place);
    // About one event per object opened; bounded so that a text of braces reserves little.
    const std::size_t expected = std::min(CountOf('{', text), text.size() / 32);
    static constexpr JsonParseOptions kStrict{};
    bj::basic_parser<EventsScan> parser(SaxParseOptions(kStrict), *out, expected);
    if (!FeedJson(parser, text, kStrict) || !parser.handler().Complete()) return std::nullopt;
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quenvira::detail
