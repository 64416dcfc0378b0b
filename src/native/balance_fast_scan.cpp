// The balance reply from a byte scan of the answer: the envelope and payload members in any order,
// each once, strings of printable ASCII without escapes. Anything else is declined, and the reader
// over Boost.JSON's parser (balance_fast_reply.cpp) takes it from there.
#include <array>
#include <cstring>

#include "json/json_writer.h"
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

class BalanceByteScan {
 public:
  explicit BalanceByteScan(std::string_view text)
      : at_(text.data()), end_(text.data() + text.size()), size_(text.size()) {}

  std::optional<std::string> Reply() {
    if (!Envelope() || !(present_ & (1u << kBalance))) return std::nullopt;
    std::string reply;
    reply.reserve(kReplyHead.size() + size_ + 64);
    reply += kReplyHead;
    if (message_)
      AppendJsonString(reply, *message_);
    else
      reply += "null";
    for (int at = kMeteringMode; at < static_cast<int>(kFields.size()); ++at) {
      const auto index = static_cast<std::size_t>(at);
      reply += kReplyMembers[index].Prefix;
      if (!(present_ & (1u << at))) {
        reply += kReplyMembers[index].Absent;
        continue;
      }
      switch (kFields[index].Type) {
        case Kind::Text:
          AppendJsonString(reply, pieces_[index]);
          break;
        case Kind::Date:
          if (!PutUtcDate(reply, pieces_[index])) return std::nullopt;
          break;
        default:
          reply += pieces_[index];
      }
    }
    const bool low =
        (present_ & (1u << kThreshold)) && AmountAtMost(pieces_[kBalance], pieces_[kThreshold]);
    reply += low ? R"(,"isLowBalance":true}})" : R"(,"isLowBalance":false}})";
    return reply;
  }

 private:
  static constexpr unsigned kSuccess = 1, kMessage = 2, kData = 4, kErrors = 8;

  // {"success":bool,"message":text|null,"data":{...},"errors":[text...]|null}, data required.
  bool Envelope() {
    unsigned seen = 0;
    if (!Eat('{')) return false;
    do {
      std::string_view key;
      if (!String(key) || !Eat(':')) return false;
      const unsigned which = key == "success"   ? kSuccess
                             : key == "message" ? kMessage
                             : key == "data"    ? kData
                             : key == "errors"  ? kErrors
                                                : 0;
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
      std::string_view key;
      if (!String(key) || !Eat(':')) return false;
      // The service's order first, so that each name is compared once.
      std::size_t field = next;
      if (field >= kFields.size() || kFields[field].Name != key) {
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
        ok = Number(piece) && PlainAmount(piece);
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
  // A string's text between its quotes, when it is printable ASCII without an escape.
  bool String(std::string_view& text) {
    Blank();
    if (at_ == end_ || *at_ != '"') return false;
    const char* const start = at_ + 1;
    const char* p = start;
    const char* const end = end_;
    while (p < end && kPlain[static_cast<unsigned char>(*p)])
      ++p;
    if (p == end || *p != '"') return false;
    text = {start, static_cast<std::size_t>(p - start)};
    at_ = p + 1;
    return true;
  }
  // The characters a number may have; PlainAmount says whether they make one.
  bool Number(std::string_view& text) {
    const char* start = at_;
    while (at_ < end_ && ((*at_ >= '0' && *at_ <= '9') || *at_ == '-' || *at_ == '.' ||
                          *at_ == 'e' || *at_ == 'E' || *at_ == '+'))
      ++at_;
    text = {start, static_cast<std::size_t>(at_ - start)};
    return !text.empty();
  }

  const char* at_;
  const char* const end_;
  const std::size_t size_;
  std::optional<std::string_view> message_;
  unsigned present_ = 0;  // the payload members given (not null)
  std::array<std::string_view, kFields.size()> pieces_{};
};

}  // namespace

std::optional<std::string> ScanBalanceReply(std::string_view answer) {
  try {
    return BalanceByteScan(answer).Reply();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quenvira::detail
