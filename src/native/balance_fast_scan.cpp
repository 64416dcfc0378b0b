// The balance reply from a byte scan of the answer: the envelope and payload members in any order,
// each once, strings of printable ASCII without escapes. Anything else is declined, and the reader
// over Boost.JSON's parser (balance_fast_reply.cpp) takes it from there.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "json/json_bulk_writer.h"
#include "native/balance_fast_reply.h"
#include "native/balance_reply_fields.h"

namespace quenvira::detail {
namespace {

using namespace balance_reply;

// The bytes a string may hold as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> MakePlainTable() {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7F; ++c)
    table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return table;
}
constexpr std::array<bool, 256> kPlain = MakePlainTable();

// The characters a JSON number is made of.
constexpr std::array<bool, 256> MakeNumberTable() {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("0123456789-+.eE"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kNumber = MakeNumberTable();

// Whether none of eight bytes is below a space, a quote, a backslash or above '~' (the usual bit
// tricks; a false alarm only sends the word to the byte loop).
bool PlainWord(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below = (word - kOnes * 0x20) & ~word;
  const std::uint64_t above = (word + kOnes * 0x01) | word;  // 0x7F and up set the high bit
  return ((below | above | zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\\'))) &
          kHighs) == 0;
}

// Room for what the reply writes besides the answer's members: names, nulls, dates' quotes and
// digits.
constexpr std::size_t kNamesRoom = 400;

// Compared eight bytes at a time, inline: the names are short and known.
bool SameBytes(const char* a, const char* b, std::size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n)
    if (*a++ != *b++) return false;
  return true;
}

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

class BalanceByteScan {
 public:
  explicit BalanceByteScan(std::string_view text)
      : at_(text.data()), end_(text.data() + text.size()) {}

  // The reply in C memory (malloc'd room for its longest, NUL-terminated); none when the answer
  // is not taken.
  std::optional<CHeapReply> Reply() {
    if (!Envelope() || !(present_ & (1u << kBalance))) return std::nullopt;
    // Room for the most the reply can be: each string escaped at its longest, the amounts as
    // they are, each date given its seven fraction digits, every reply member's name.
    std::size_t room =
        kReplyHead.size() + kNamesRoom + (message_ ? JsonStringRoom(message_->size()) : 0);
    for (std::size_t at = kMeteringMode; at < kFields.size(); ++at)
      room +=
          kFields[at].Type == Kind::Text ? JsonStringRoom(pieces_[at].size()) : pieces_[at].size();
    char* const start = static_cast<char*>(std::malloc(room + 1));
    if (!start) return std::nullopt;
    auto reply = CHeapReply::Adopt(start, 0);  // frees it on every way out
    char* out = Put(start, kReplyHead);
    out = message_ ? WriteJsonString(out, *message_) : Put(out, "null");
    for (int at = kMeteringMode; at < static_cast<int>(kFields.size()); ++at) {
      const auto index = static_cast<std::size_t>(at);
      out = Put(out, kReplyMembers[index].Prefix);
      if (!(present_ & (1u << at))) {
        out = Put(out, kReplyMembers[index].Absent);
        continue;
      }
      switch (kFields[index].Type) {
        case Kind::Text:
          out = WriteJsonString(out, pieces_[index]);
          break;
        case Kind::Date:
          out = PutUtcDate(out, pieces_[index]);
          if (!out) return std::nullopt;
          break;
        default:
          out = Put(out, pieces_[index]);
      }
    }
    const bool low =
        (present_ & (1u << kThreshold)) && AmountAtMost(pieces_[kBalance], pieces_[kThreshold]);
    out = Put(out, low ? R"(,"isLowBalance":true}})" : R"(,"isLowBalance":false}})");
    *out = '\0';
    reply.Release();
    return CHeapReply::Adopt(start, static_cast<std::size_t>(out - start));
  }

 private:
  static constexpr unsigned kSuccess = 1, kMessage = 2, kData = 4, kErrors = 8;

  // {"success":bool,"message":text|null,"data":{...},"errors":[text...]|null}, data required.
  bool Envelope() {
    unsigned seen = 0;
    if (!Eat('{')) return false;
    do {
      unsigned which = 0;
      if (Key("success")) {
        which = kSuccess;
      } else if (Key("message")) {
        which = kMessage;
      } else if (Key("data")) {
        which = kData;
      } else if (Key("errors")) {
        which = kErrors;
      } else {
        std::string_view key;
        if (!String(key) || !Eat(':')) return false;
        which = key == "success"   ? kSuccess
                : key == "message" ? kMessage
                : key == "data"    ? kData
                : key == "errors"  ? kErrors
                                   : 0;
      }
      if (!which || (seen & which)) return false;
      seen |= which;
      Blank();
      bool ok = false;
      if (which == kSuccess) {
        ok = Word("true") || Word("false");
      } else if (which == kMessage) {
        std::string_view text;
        ok = Word("null") || (String(text) && (message_ = text, true));
      } else if (which == kData) {
        ok = Payload();
      } else {
        ok = Word("null") || Strings();
      }
      if (!ok) return false;
    } while (Eat(','));
    if (!Eat('}')) return false;
    Blank();
    return at_ == end_ && (seen & kData);
  }

  bool Payload() {
    if (!Eat('{')) return false;
    if (Eat('}')) return true;
    unsigned seen = 0;
    std::size_t next = 0;
    do {
      // The service's order first: the name of the member that usually comes next is compared
      // as it stands, quotes and colon included.
      std::size_t field = next;
      if (field >= kFields.size() || !Key(kFields[field].Name)) {
        std::string_view key;
        if (!String(key) || !Eat(':')) return false;
        field = 0;
        while (field < kFields.size() && kFields[field].Name != key)
          ++field;
      }
      next = field + 1;
      if (field == kFields.size() || (seen & (1u << field))) return false;
      seen |= 1u << field;
      Blank();
      const Kind type = kFields[field].Type;
      // An absent member and a null one read alike, bar the license id and the amount.
      if (Word("null")) {
        if (field == kBalance || type == Kind::Guid) return false;
        continue;
      }
      std::string_view& piece = pieces_[field];
      bool ok = false;
      if (type == Kind::Amount)
        ok = Amount(piece);
      else if (type == Kind::Guid)
        ok = String(piece) && PlainGuid(piece);
      else
        ok = String(piece);  // a date is checked as the reply writes it
      if (!ok) return false;
      present_ |= 1u << field;
    } while (Eat(','));
    return Eat('}');
  }

  // [] or ["...", ...]
  bool Strings() {
    if (!Eat('[')) return false;
    if (Eat(']')) return true;
    do {
      std::string_view text;
      if (!String(text)) return false;
    } while (Eat(','));
    return Eat(']');
  }

  void Blank() {
    // Most tokens follow the one before at once.
    if (at_<end_&& static_cast<unsigned char>(*at_)> ' ') return;
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
      ++at_;
  }
  bool Eat(char c) {
    Blank();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  bool Word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::memcmp(at_, word.data(), word.size()) != 0)
      return false;
    at_ += word.size();
    return true;
  }
  // "name": as it stands (no blank before the colon); nothing is read when it is not there.
  bool Key(std::string_view name) {
    Blank();
    const std::size_t size = name.size() + 3;
    if (static_cast<std::size_t>(end_ - at_) < size || at_[0] != '"' ||
        !SameBytes(at_ + 1, name.data(), name.size()) || at_[size - 2] != '"' ||
        at_[size - 1] != ':')
      return false;
    at_ += size;
    return true;
  }
  // A string's text between its quotes, when it is printable ASCII without an escape.
  bool String(std::string_view& text) {
    Blank();
    if (at_ == end_ || *at_ != '"') return false;
    const char* const start = at_ + 1;
    const char* p = start;
    const char* const end = end_;
    // Eight bytes at a time while none of them is a quote, a backslash or beyond printable ASCII.
    while (end - p >= 8 && PlainWord(p))
      p += 8;
    while (p < end && kPlain[static_cast<unsigned char>(*p)])
      ++p;
    if (p == end || *p != '"') return false;
    text = {start, static_cast<std::size_t>(p - start)};
    at_ = p + 1;
    return true;
  }
  // An amount as PlainAmount takes it, -?(0|[1-9][0-9]*)(.[0-9]+)? with at most 18 digits and
  // not a negative zero, read in one pass; a number that goes on in other characters is not one.
  bool Amount(std::string_view& text) {
    const char* const start = at_;
    const char* p = at_;
    const auto digit = [&] { return p < end_ && *p >= '0' && *p <= '9'; };
    const bool negative = p < end_ && *p == '-';
    if (negative) ++p;
    const char* const whole = p;
    bool nonzero = false;
    if (p < end_ && *p == '0') {
      ++p;
    } else {
      while (digit())
        ++p;
      nonzero = p != whole;
    }
    if (p == whole) return false;
    std::size_t digits = static_cast<std::size_t>(p - whole);
    if (p < end_ && *p == '.') {
      const char* const fraction = ++p;
      for (; digit(); ++p)
        nonzero = nonzero || *p != '0';
      if (p == fraction) return false;
      digits += static_cast<std::size_t>(p - fraction);
    }
    if (digits > 18 || (p < end_ && kNumber[static_cast<unsigned char>(*p)]) ||
        (negative && !nonzero))
      return false;
    text = {start, static_cast<std::size_t>(p - start)};
    at_ = p;
    return true;
  }

  const char* at_;
  const char* const end_;
  std::optional<std::string_view> message_;
  unsigned present_ = 0;  // the payload members given (not null)
  std::array<std::string_view, kFields.size()> pieces_{};
};

}  // namespace

std::optional<CHeapReply> ScanBalanceReplyToCHeap(std::string_view answer) noexcept {
  try {
    return BalanceByteScan(answer).Reply();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> ScanBalanceReply(std::string_view answer) {
  auto reply = ScanBalanceReplyToCHeap(answer);
  if (!reply) return std::nullopt;
  return std::string(reply->View());
}

}  // namespace quenvira::detail
