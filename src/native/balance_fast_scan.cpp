// The balance reply from a byte scan of the answer: the envelope and payload members in any order,
// each once, strings of printable ASCII without escapes. Anything else is declined, and the reader
// over Boost.JSON's parser (balance_fast_reply.cpp) takes it from there.
#include <array>
#include <bit>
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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;

std::uint64_t Load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// The high bit of each of eight bytes (little-endian) that is below a space, a quote, a backslash
// or above '~'. A borrow or carry only ever runs from a marked byte to the ones after it, so the
// lowest mark is exact: the first byte a string may not hold as it is.
std::uint64_t NotPlainMarks(std::uint64_t word) {
  const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below = (word - kOnes * 0x20) & ~word;
  const std::uint64_t above = (word + kOnes * 0x01) | word;  // 0x7F and up set the high bit
  return (below | above | zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\\'))) &
         kHighs;
}

// Which of the eight bytes NotPlainMarks read comes first in the text.
std::size_t FirstMarked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

// The bytes a plain string holds that WriteJsonString still escapes.
constexpr std::array<bool, 256> MakeEscapedTable() {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("&'+<>`"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kEscaped = MakeEscapedTable();

// A plain string (see String) in quotes: copied as it is unless it holds a byte WriteJsonString
// escapes.
char* PutPlainString(char* out, std::string_view text) {
  bool escaped = false;
  for (const char c : text)
    escaped |= kEscaped[static_cast<unsigned char>(c)];
  if (escaped) return WriteJsonString(out, text);
  *out++ = '"';
  std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = '"';
  return out;
}

// Room for what the reply writes besides the answer's members: names, nulls, dates' quotes and
// digits; and for the last prefix's copy of kPrefixCopy bytes.
constexpr std::size_t kPrefixCopy = 32;
constexpr std::size_t kNamesRoom = 400 + kPrefixCopy;

// Each payload member's name as the answer writes it, quotes and colon included.
constexpr std::array<std::string_view, kFields.size()> kKeyTokens{{
    R"("licenseId":)",
    R"("licenseKey":)",
    R"("meteringMode":)",
    R"("balance":)",
    R"("lowBalanceThreshold":)",
    R"("balanceUnitLabel":)",
    R"("planName":)",
    R"("allowanceAmount":)",
    R"("allowancePeriod":)",
    R"("allowanceUsed":)",
    R"("allowanceRemaining":)",
    R"("periodStart":)",
    R"("nextRenewalAt":)",
}};
constexpr bool TokensMatchNames() {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const std::string_view token = kKeyTokens[i];
    if (token.size() != kFields[i].Name.size() + 3 || token.front() != '"' ||
        token.substr(1, kFields[i].Name.size()) != kFields[i].Name || !token.ends_with("\":"))
      return false;
  }
  return true;
}
static_assert(TokensMatchNames());

// The reply's member prefixes in room of a fixed size, so that each is one copy of a known length
// (inline, no call); the bytes past a prefix are overwritten by what follows it.
struct PaddedPrefix {
  std::array<char, kPrefixCopy> Bytes{};
  std::size_t Size = 0;
};
constexpr std::array<PaddedPrefix, kReplyMembers.size()> MakePaddedPrefixes() {
  std::array<PaddedPrefix, kReplyMembers.size()> padded{};
  for (std::size_t i = 0; i < kReplyMembers.size(); ++i) {
    const std::string_view prefix = kReplyMembers[i].Prefix;
    for (std::size_t at = 0; at < prefix.size(); ++at)
      padded[i].Bytes[at] = prefix[at];
    padded[i].Size = prefix.size();
  }
  return padded;
}
constexpr auto kPaddedPrefixes = MakePaddedPrefixes();
static_assert([] {
  for (const auto& member : kReplyMembers)
    if (member.Prefix.size() > kPrefixCopy) return false;
  return true;
}());

char* PutPrefix(char* out, std::size_t member) {
  std::memcpy(out, kPaddedPrefixes[member].Bytes.data(), kPrefixCopy);
  return out + kPaddedPrefixes[member].Size;
}

// Compared eight bytes at a time, inline, the last eight overlapping the ones before: the tokens
// are short and known. `n` is at least 4.
bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n < 8) {
    std::uint32_t x, y, u, v;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&u, a + n - 4, 4);
    std::memcpy(&v, b + n - 4, 4);
    return x == y && u == v;
  }
  for (std::size_t at = 0; at + 8 < n; at += 8)
    if (Load8(a + at) != Load8(b + at)) return false;
  return Load8(a + n - 8) == Load8(b + n - 8);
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
    out = message_ ? PutPlainString(out, *message_) : Put(out, "null");
    for (int at = kMeteringMode; at < static_cast<int>(kFields.size()); ++at) {
      const auto index = static_cast<std::size_t>(at);
      out = PutPrefix(out, index);
      if (!(present_ & (1u << at))) {
        out = Put(out, kReplyMembers[index].Absent);
        continue;
      }
      switch (kFields[index].Type) {
        case Kind::Text:
          out = PutPlainString(out, pieces_[index]);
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
      if (Key(R"("success":)")) {
        which = kSuccess;
      } else if (Key(R"("message":)")) {
        which = kMessage;
      } else if (Key(R"("data":)")) {
        which = kData;
      } else if (Key(R"("errors":)")) {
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
      if (field >= kFields.size() || !Key(kKeyTokens[field])) {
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
  // `token`, "name": as it stands (no blank before the colon); nothing is read when it is not
  // there.
  bool Key(std::string_view token) {
    Blank();
    if (static_cast<std::size_t>(end_ - at_) < token.size() ||
        !SameBytes(at_, token.data(), token.size()))
      return false;
    at_ += token.size();
    return true;
  }
  // A string's text between its quotes, when it is printable ASCII without an escape.
  bool String(std::string_view& text) {
    Blank();
    if (at_ == end_ || *at_ != '"') return false;
    const char* const start = at_ + 1;
    const char* p = start;
    const char* const end = end_;
    // Eight bytes at a time up to the first that is a quote, a backslash or beyond printable
    // ASCII; byte by byte near the end of the text.
    bool marked = false;
    for (; end - p >= 8; p += 8)
      if (const std::uint64_t marks = NotPlainMarks(Load8(p))) {
        p += FirstMarked(marks);
        marked = true;
        break;
      }
    if (!marked)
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
