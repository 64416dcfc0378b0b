#include "native/balance_fast_reply.h"

#include <array>
#include <cstdint>

#include "json/json_sax.h"
#include "json/json_writer.h"
#include "native/balance_reply_fields.h"
#include "native/plain_amount.h"

namespace quenvira::detail {
namespace {

namespace bj = boost::json;
using namespace balance_reply;

// Reads the envelope {"success":bool,"message":text|null,"data":{...},"errors":[text...]|null}
// and keeps each written member's JSON text in one buffer, to put them in the reply's order.
class BalanceScan : public EnvelopeJsonHandler {
 public:
  bool Complete() const {
    return where_ == Where::Done && (seen_ & kSeenData) && fields_[kBalance].Size != 0;
  }

  std::string Reply() const {
    std::string reply;
    reply.reserve(160 + text_.size() + 200);
    reply += kReplyHead;
    reply += message_.empty() ? std::string_view("null") : std::string_view(message_);
    for (int at = kMeteringMode; at < static_cast<int>(kFields.size()); ++at) {
      reply += kReplyMembers[static_cast<std::size_t>(at)].Prefix;
      reply += Piece(at).empty() ? kReplyMembers[static_cast<std::size_t>(at)].Absent : Piece(at);
    }
    reply += R"(,"isLowBalance":)";
    reply += IsLow() ? "true" : "false";
    reply += "}}";
    return reply;
  }

  bool on_key(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view key = Whole(s);
    bool known = false;
    if (where_ == Where::Root) {
      known = RootKeyOf(key);
    } else if (where_ == Where::Data) {
      for (std::size_t i = 0; i < kFields.size() && !known; ++i)
        if (kFields[i].Name == key) {
          field_ = static_cast<int>(i);
          known = (fieldsSeen_ & (1u << i)) == 0;
          fieldsSeen_ |= 1u << i;
        }
    }
    part_.clear();
    return known || Stop(ec);
  }

  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view text = Whole(s);
    bool ok = false;
    if (where_ == Where::Errors) {
      ok = true;
    } else if (where_ == Where::Root && rootKey_ == RootKey::Message) {
      AppendJsonString(message_, text);
      ok = true;
    } else if (where_ == Where::Data) {
      const Field& field = kFields[static_cast<std::size_t>(field_)];
      const std::size_t start = text_.size();
      if (field.Type == Kind::Text) {
        if (field.Written) AppendJsonString(text_, text);
        ok = true;
      } else if (field.Type == Kind::Date) {
        ok = PutUtcDate(text_, text);
      } else if (field.Type == Kind::Guid) {
        ok = PlainGuid(text);
      }
      Keep(start);
    }
    part_.clear();
    return ok || Stop(ec);
  }

  bool on_int64(std::int64_t, bj::string_view s, bj::error_code& ec) { return OnNumber(s, ec); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code& ec) { return OnNumber(s, ec); }
  bool on_double(double, bj::string_view s, bj::error_code& ec) { return OnNumber(s, ec); }

  bool on_bool(bool, bj::error_code& ec) {
    return (where_ == Where::Root && rootKey_ == RootKey::Success) || Stop(ec);
  }
  bool on_null(bj::error_code& ec) {
    // An absent member and a null one read alike, bar the payload and its amount.
    if (where_ == Where::Root)
      return rootKey_ == RootKey::Message || rootKey_ == RootKey::Errors || Stop(ec);
    if (where_ == Where::Data) {
      const Kind type = kFields[static_cast<std::size_t>(field_)].Type;
      return (field_ != kBalance && type != Kind::Guid) || Stop(ec);
    }
    return Stop(ec);
  }

 private:
  enum class RootKey { Success, Message, Data, Errors };
  static constexpr unsigned kSeenData = 1u << static_cast<int>(RootKey::Data);
  struct Span {
    std::uint32_t Start = 0, Size = 0;
  };

  bool RootKeyOf(std::string_view key) {
    static constexpr std::pair<std::string_view, RootKey> kKeys[] = {{"success", RootKey::Success},
                                                                     {"message", RootKey::Message},
                                                                     {"data", RootKey::Data},
                                                                     {"errors", RootKey::Errors}};
    for (const auto& [name, which] : kKeys)
      if (name == key) {
        const unsigned bit = 1u << static_cast<int>(which);
        if (seen_ & bit) return false;
        seen_ |= bit;
        rootKey_ = which;
        rootMember_ = which == RootKey::Data     ? RootMember::Data
                      : which == RootKey::Errors ? RootMember::Errors
                                                 : RootMember::Other;
        return true;
      }
    return false;
  }

  bool OnNumber(bj::string_view s, bj::error_code& ec) {
    const std::string_view text = Whole(s);
    bool ok = where_ == Where::Data &&
              kFields[static_cast<std::size_t>(field_)].Type == Kind::Amount && PlainAmount(text);
    if (ok) {
      const std::size_t start = text_.size();
      text_.append(text);
      Keep(start);
    }
    part_.clear();
    return ok || Stop(ec);
  }

  void Keep(std::size_t start) {
    fields_[static_cast<std::size_t>(field_)] = {static_cast<std::uint32_t>(start),
                                                 static_cast<std::uint32_t>(text_.size() - start)};
  }
  std::string_view Piece(int at) const {
    const Span span = fields_[static_cast<std::size_t>(at)];
    return std::string_view(text_).substr(span.Start, span.Size);
  }

  bool IsLow() const {
    return !Piece(kThreshold).empty() && AmountAtMost(Piece(kBalance), Piece(kThreshold));
  }

  RootKey rootKey_ = RootKey::Success;
  unsigned seen_ = 0;
  unsigned fieldsSeen_ = 0;
  int field_ = 0;
  std::string message_;  // the envelope's message as JSON, empty for null
  std::string text_;     // the written members' JSON text
  std::array<Span, kFields.size()> fields_{};
};

}  // namespace

bool TakeBalanceReply(std::string_view answer, void* into) noexcept {
  auto& reply = *static_cast<CHeapReply*>(into);
  if (auto scanned = ScanBalanceReplyToCHeap(answer)) {
    reply = std::move(*scanned);
    return true;
  }
  try {
    auto parsed = ParseBalanceReply(answer);
    if (!parsed) return false;
    reply = CHeapReply(*parsed);
    return true;
  } catch (...) {
    return false;  // out of memory: the usual reading
  }
}

std::optional<std::string> FastBalanceReply(std::string_view answer) {
  if (auto scanned = ScanBalanceReply(answer)) return scanned;
  return ParseBalanceReply(answer);
}

std::optional<std::string> ParseBalanceReply(std::string_view answer) {
  try {
    bj::basic_parser<BalanceScan> parser(SaxParseOptions(JsonParseOptions{}));
    if (!FeedJson(parser, answer, JsonParseOptions{}) || !parser.handler().Complete())
      return std::nullopt;
    return parser.handler().Reply();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quenvira::detail
