// A scan of the one shape, byte by byte: the general parser's events and its handler's
// bookkeeping cost more than the whole read of this shape (measured: most of the argument's
// instructions per event were the parser's).
#include "native/usage_events_fast_read.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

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

  // Up to the first event: a root array, or {"events":[.
  void Open() {
    Blank();
    inObject_ = Take('{');
    if (inObject_) {
      Blank();
      if (!Name("events")) throw Declined{};
      Blank();
      Expect(':');
      Blank();
    }
    Expect('[');
    Blank();
    if (Take(']')) Close();
  }

  // The next event into `event` (none: only checked); false when the list has ended. After the
  // last event the rest of the text is checked too.
  bool Next(UsageEvent* event) {
    if (closed_) return false;
    Blank();
    Event(event);
    if (!TakeNext(',')) {
      ExpectNext(']');
      Close();
    }
    return true;
  }

  // The bytes of the last event's id, as written (0 without one).
  std::size_t IdBytes() const { return idBytes_; }

 private:
  void Close() {
    if (inObject_) {
      Blank();
      Expect('}');
    }
    Blank();
    if (at_ != end_) throw Declined{};
    closed_ = true;
  }

  void Event(UsageEvent* event) {
    Expect('{');
    idBytes_ = 0;
    unsigned seen = 0;
    if (!TakeNext('}')) {
      int next = EventId;
      do {
        Blank();
        int f = next;
        while (f < None && !NameAt(f))
          ++f;
        if (f == None) throw Declined{};  // unknown, repeated, out of order or escaped
        next = f + 1;
        seen |= 1u << f;
        ExpectNext(':');
        Blank();
        Value(event, static_cast<Field>(f));
      } while (TakeNext(','));
      ExpectNext('}');
    }
    Defaults(event, seen);
  }

  // The members an event left out take their defaults: a record written over keeps nothing of
  // the event before.
  static void Defaults(UsageEvent* event, unsigned seen) {
    if (!event || seen == (1u << None) - 1) return;
    const auto missing = [&](Field f) { return !(seen & (1u << f)); };
    if (missing(EventId)) event->EventId.clear();
    if (missing(Meter)) event->Meter.assign("llm");
    if (missing(Model)) event->Model.clear();
    std::int64_t* const counts[] = {&event->InputTokens,       &event->OutputTokens,
                                    &event->CachedInputTokens, &event->CacheWriteTokens,
                                    &event->ReasoningTokens,   &event->Quantity};
    for (int f = Input; f <= Quantity; ++f)
      if (missing(static_cast<Field>(f))) *counts[f - Input] = 0;
    if (missing(At)) event->OccurredAt.reset();
  }

  // Each value is read whole, kept or not: an event that is only checked is checked alike.
  void Value(UsageEvent* event, Field f) {
    switch (f) {
      case EventId: {
        const std::string_view id = Text();
        idBytes_ = id.size();
        if (event) event->EventId.assign(id);
        return;
      }
      case Meter:
        if (const std::string_view meter = Text(); event) event->Meter.assign(meter);
        return;
      case Model:
        if (const std::string_view model = Text(); event) event->Model.assign(model);
        return;
      case At: {
        std::optional<DateTime> parsed;
        if (end_ - at_ >= 4 && std::memcmp(at_, "null", 4) == 0) {
          at_ += 4;
        } else if (const std::string_view date = Text(); !date.empty()) {
          parsed = ParseArgumentDate(date);
          if (!parsed) throw Declined{};  // the full reader words the fault
        }
        if (event) event->OccurredAt = parsed;  // null and "" are no date
        return;
      }
      default: {
        const std::int64_t count = Integer();
        if (!event) return;
        std::int64_t* const counts[] = {&event->InputTokens,       &event->OutputTokens,
                                        &event->CachedInputTokens, &event->CacheWriteTokens,
                                        &event->ReasoningTokens,   &event->Quantity};
        *counts[f - Input] = count;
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

  // The name of member `F` next: a comparison of known length, which the compiler writes out.
  template <int F>
  bool NameOf() {
    constexpr std::string_view name = kNames[F];
    constexpr auto n = static_cast<std::ptrdiff_t>(name.size());
    if (end_ - at_ < n + 2 || *at_ != '"' || at_[n + 1] != '"' ||
        std::memcmp(at_ + 1, name.data(), name.size()) != 0)
      return false;
    at_ += n + 2;
    return true;
  }
  bool NameAt(int f) {
    switch (f) {
      case EventId:
        return NameOf<EventId>();
      case Meter:
        return NameOf<Meter>();
      case Model:
        return NameOf<Model>();
      case Input:
        return NameOf<Input>();
      case Output:
        return NameOf<Output>();
      case Cached:
        return NameOf<Cached>();
      case CacheWrite:
        return NameOf<CacheWrite>();
      case Reasoning:
        return NameOf<Reasoning>();
      case Quantity:
        return NameOf<Quantity>();
      default:
        return NameOf<At>();
    }
  }

  // A string of printable ASCII without escapes, as its text. Eight bytes at a time while none
  // of them ends the string or falls outside the shape, then byte by byte to its end.
  std::string_view Text() {
    Expect('"');
    const char* const start = at_;
    const char* at = start;
    while (end_ - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      if (const std::uint64_t special = SpecialBytes(word)) {
        at += std::countr_zero(special) / 8;
        break;
      }
      at += 8;
    }
    while (at != end_ && kPlain[static_cast<unsigned char>(*at)])
      ++at;
    if (at == end_ || *at != '"') throw Declined{};  // an escape, a control or a wider byte
    at_ = at + 1;
    return {start, static_cast<std::size_t>(at - start)};
  }

  // The top bit of each byte of `word` (read in memory order, lowest first) that is a quote, a
  // backslash, a control or no ASCII; exact for the first such byte (a borrow or carry can only
  // mark bytes after it).
  static std::uint64_t SpecialBytes(std::uint64_t word) {
    static_assert(std::endian::native == std::endian::little, "bytes read lowest first");
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;
    const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kTops; };
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kTops;  // < 0x20
    const std::uint64_t above = (word | (word + kOnes)) & kTops;        // >= 0x7f
    return below | above | zeroIn(word ^ (kOnes * '"')) | zeroIn(word ^ (kOnes * '\\'));
  }

  // -?(0|[1-9][0-9]*) of at most 18 digits, which always fits: longer, fractions and exponents
  // are left to the full reader.
  std::int64_t Integer() {
    const bool negative = Take('-');
    const char* const start = at_;
    const char* const limit = start + std::min<std::ptrdiff_t>(end_ - start, 18);
    const char* at = start;
    std::int64_t value = 0;
    while (at != limit && static_cast<unsigned char>(*at - '0') < 10)
      value = value * 10 + (*at++ - '0');
    if (at != end_ && static_cast<unsigned char>(*at - '0') < 10)
      throw Declined{};  // a 19th digit, which could overflow
    const auto digits = at - start;
    if (digits == 0 || (*start == '0' && digits > 1)) throw Declined{};
    if (at != end_ && (*at == '.' || *at == 'e' || *at == 'E')) throw Declined{};
    at_ = at;
    return negative ? -value : value;
  }

  void Blank() {
    // Every blank is at most ' ': one comparison for the usual byte that is none.
    while (at_ != end_ && static_cast<unsigned char>(*at_) <= ' ' &&
           (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
      ++at_;
  }
  // `c` next, after any blanks: taken. The usual text has none there, so its byte is looked at
  // first.
  bool TakeNext(char c) {
    if (at_ != end_ && *at_ == c) [[likely]] {
      ++at_;
      return true;
    }
    Blank();
    return Take(c);
  }
  void ExpectNext(char c) {
    if (!TakeNext(c)) throw Declined{};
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
  bool inObject_ = false;
  bool closed_ = false;
  std::size_t idBytes_ = 0;
};

}  // namespace

std::optional<std::vector<UsageEvent>> FastReadUsageEvents(std::string_view text) {
  try {
    std::optional<std::vector<UsageEvent>> out(std::in_place);
    // About one event per object opened; bounded so that a text of braces reserves little.
    out->reserve(std::min(CountOf('{', text), text.size() / 32));
    Scan scan(text);
    scan.Open();
    while (scan.Next(&out->emplace_back())) {
    }
    out->pop_back();  // the one the end of the list left unwritten
    return out;
  } catch (const Declined&) {
    return std::nullopt;
  }
}

std::optional<FastEventsCheck> FastCheckUsageEvents(std::string_view text) {
  try {
    FastEventsCheck check;
    Scan scan(text);
    scan.Open();
    while (scan.Next(nullptr)) {
      ++check.Count;
      check.IdBytes += scan.IdBytes();
    }
    return check;
  } catch (const Declined&) {
    return std::nullopt;
  }
}

struct FastEventsCursor::State : Scan {
  using Scan::Scan;
};

FastEventsCursor::FastEventsCursor(std::string_view text) : scan_(std::make_unique<State>(text)) {
  Guard([&] { scan_->Open(); });
}

FastEventsCursor::~FastEventsCursor() = default;

bool FastEventsCursor::Next(UsageEvent& event) {
  bool more = false;
  Guard([&] { more = scan_->Next(&event); });
  return more;
}

template <class Step>
void FastEventsCursor::Guard(Step&& step) {
  try {
    step();
  } catch (const Declined&) {
    // The check took this text: only a text changed since then gets here.
    throw std::logic_error("the usage events changed while they were being read");
  }
}

}  // namespace quenvira::detail
