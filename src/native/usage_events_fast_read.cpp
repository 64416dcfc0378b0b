// A scan of the one shape, byte by byte: the general parser's events and its handler's
// bookkeeping cost more than the whole read of this shape (measured: most of the argument's
// instructions per event were the parser's).
#include "native/usage_events_fast_read.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/date_time.h"
#include "native/usage_event_fields.h"

namespace quenvira::detail {
namespace {

using namespace usage_event;

// The bytes a string of this shape holds as they are: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7f; ++c)
    plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Thrown inside the scan for anything outside the shape; never leaves this file.
struct Declined {};

class Scan {
 public:
  explicit Scan(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  void Events(std::vector<UsageEvent>& out) {
    Blank();
    const bool inObject = Take('{');
    if (inObject) {
      Blank();
      if (!Name("events")) throw Declined{};
      Blank();
      Expect(':');
      Blank();
    }
    Expect('[');
    Blank();
    if (!Take(']')) {
      do {
        Blank();
        Event(out.emplace_back());
        Blank();
      } while (Take(','));
      Expect(']');
    }
    if (inObject) {
      Blank();
      Expect('}');
    }
    Blank();
    if (at_ != end_) throw Declined{};
  }

 private:
  void Event(UsageEvent& event) {
    Expect('{');
    Blank();
    if (Take('}')) return;
    int next = EventId;
    do {
      Blank();
      int f = next;
      while (f < None && !Name(kNames[f]))
        ++f;
      if (f == None) throw Declined{};  // unknown, repeated, out of order or escaped
      next = f + 1;
      Blank();
      Expect(':');
      Blank();
      Value(event, static_cast<Field>(f));
      Blank();
    } while (Take(','));
    Expect('}');
  }

  void Value(UsageEvent& event, Field f) {
    switch (f) {
      case EventId:
        event.EventId.assign(Text());
        return;
      case Meter:
        event.Meter.assign(Text());
        return;
      case Model:
        event.Model.assign(Text());
        return;
      case At:
        if (end_ - at_ >= 4 && std::memcmp(at_, "null", 4) == 0) {
          at_ += 4;
          return;
        }
        if (const std::string_view date = Text(); !date.empty()) {
          event.OccurredAt = ParseArgumentDate(date);
          if (!event.OccurredAt) throw Declined{};  // the full reader words the fault
        }
        return;
      default: {
        std::int64_t* const counts[] = {&event.InputTokens,       &event.OutputTokens,
                                        &event.CachedInputTokens, &event.CacheWriteTokens,
                                        &event.ReasoningTokens,   &event.Quantity};
        *counts[f - Input] = Integer();
        return;
      }
    }
  }

  // The member name `name` next, quotes and all: then it is taken. Names hold no escapes, so
  // the same bytes are the same name.
  bool Name(std::string_view name) {
    const auto n = static_cast<std::ptrdiff_t>(name.size());
    if (end_ - at_ < n + 2 || *at_ != '"' || at_[n + 1] != '"' ||
        std::memcmp(at_ + 1, name.data(), name.size()) != 0)
      return false;
    at_ += n + 2;
    return true;
  }

  // A string of printable ASCII without escapes, as its text.
  std::string_view Text() {
    Expect('"');
    const char* const start = at_;
    while (at_ != end_ && kPlain[static_cast<unsigned char>(*at_)])
      ++at_;
    if (at_ == end_ || *at_ != '"') throw Declined{};  // an escape, a control or a wider byte
    const std::string_view text(start, static_cast<std::size_t>(at_ - start));
    ++at_;
    return text;
  }

  // -?(0|[1-9][0-9]*) of at most 18 digits, which always fits: longer, fractions and exponents
  // are left to the full reader.
  std::int64_t Integer() {
    const bool negative = Take('-');
    const char* const start = at_;
    std::int64_t value = 0;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
      if (at_ - start == 18) throw Declined{};  // before a 19th digit could overflow
      value = value * 10 + (*at_++ - '0');
    }
    const auto digits = at_ - start;
    if (digits == 0 || (*start == '0' && digits > 1)) throw Declined{};
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) throw Declined{};
    return negative ? -value : value;
  }

  void Blank() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
      ++at_;
  }
  bool Take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  void Expect(char c) {
    if (!Take(c)) throw Declined{};
  }

  const char* at_;
  const char* const end_;
};

}  // namespace

std::optional<std::vector<UsageEvent>> FastReadUsageEvents(std::string_view text) {
  try {
    std::optional<std::vector<UsageEvent>> out(std::in_place);
    // About one event per object opened; bounded so that a text of braces reserves little.
    out->reserve(std::min(CountOf('{', text), text.size() / 32));
    Scan(text).Events(*out);
    return out;
  } catch (const Declined&) {
    return std::nullopt;
  }
}

}  // namespace quenvira::detail
