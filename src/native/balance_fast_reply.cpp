#include "native/balance_fast_reply.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/decimal.h"
#include "json/json_sax.h"
#include "json/json_writer.h"

namespace quenvira::detail {
namespace {

namespace bj = boost::json;

enum class Kind { Guid, Text, Amount, Date };

struct Field {
  std::string_view Name;
  Kind Type;
  bool Written;  // in the reply
};

// The payload's members as the service writes them.
constexpr std::array<Field, 13> kFields{{
    {"licenseId", Kind::Guid, false},
    {"licenseKey", Kind::Text, false},
    {"meteringMode", Kind::Text, true},
    {"balance", Kind::Amount, true},
    {"lowBalanceThreshold", Kind::Amount, true},
    {"balanceUnitLabel", Kind::Text, true},
    {"planName", Kind::Text, true},
    {"allowanceAmount", Kind::Amount, true},
    {"allowancePeriod", Kind::Text, true},
    {"allowanceUsed", Kind::Amount, true},
    {"allowanceRemaining", Kind::Amount, true},
    {"periodStart", Kind::Date, true},
    {"nextRenewalAt", Kind::Date, true},
}};
enum : int { kMeteringMode = 2, kBalance = 3, kThreshold = 4 };

bool Digits(std::string_view s) {
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

int Number(std::string_view s) {
  int n = 0;
  for (const char c : s)
    n = n * 10 + (c - '0');
  return n;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)? with at most 18 digits and not a negative zero: the text Decimal
// writes back for itself.
bool PlainAmount(std::string_view s) {
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  if (!Digits(whole) || (whole.size() > 1 && whole.front() == '0')) return false;
  if (dot != std::string_view::npos && !Digits(fraction)) return false;
  if (whole.size() + fraction.size() > 18) return false;
  if (negative && s.find_first_not_of("0.") == std::string_view::npos) return false;
  return true;
}

bool LeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// yyyy-MM-ddTHH:mm:ss(.f{1,7})?Z, a real date and time, written with seven fraction digits.
bool PutUtcDate(std::string& out, std::string_view s) {
  if (s.size() < 20 || s.size() > 28 || s.back() != 'Z') return false;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return false;
  const std::string_view y = s.substr(0, 4), mo = s.substr(5, 2), d = s.substr(8, 2),
                         h = s.substr(11, 2), mi = s.substr(14, 2), se = s.substr(17, 2);
  if (!Digits(y) || !Digits(mo) || !Digits(d) || !Digits(h) || !Digits(mi) || !Digits(se))
    return false;
  std::string_view fraction;
  if (s.size() > 20) {
    if (s[19] != '.') return false;
    fraction = s.substr(20, s.size() - 21);
    if (!Digits(fraction)) return false;
  }
  const int year = Number(y), month = Number(mo), day = Number(d);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  if (day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0)) return false;
  if (Number(h) > 23 || Number(mi) > 59 || Number(se) > 59) return false;
  out += '"';
  out.append(s.substr(0, 19));
  out += '.';
  out.append(fraction);
  out.append(7 - fraction.size(), '0');
  out += "Z\"";
  return true;
}

bool PlainGuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// Reads the envelope {"success":bool,"message":text|null,"data":{...},"errors":[text...]|null}
// and keeps each written member's JSON text in one buffer, to put them in the reply's order.
class BalanceScan : public UnboundedJsonHandler {
 public:
  bool Stopped() const { return stopped_; }

  bool Complete() const {
    return where_ == Where::Done && (seen_ & kSeenData) && fields_[kBalance].Size != 0;
  }

  std::string Reply() const {
    std::string reply;
    reply.reserve(160 + text_.size() + 200);
    reply += R"({"ok":true,"balance":{"success":true,"errorCode":null,"message":)";
    reply += message_.empty() ? std::string_view("null") : std::string_view(message_);
    const auto put = [&](std::string_view name, int at, std::string_view absent) {
      reply += name;
      reply += Piece(at).empty() ? absent : Piece(at);
    };
    put(R"(,"meteringMode":)", kMeteringMode, R"("")");
    put(R"(,"balance":)", kBalance, "");
    put(R"(,"lowBalanceThreshold":)", kThreshold, "null");
    put(R"(,"unitLabel":)", 5, "null");
    put(R"(,"planName":)", 6, "null");
    put(R"(,"allowanceAmount":)", 7, "null");
    put(R"(,"allowancePeriod":)", 8, "null");
    put(R"(,"allowanceUsed":)", 9, "null");
    put(R"(,"allowanceRemaining":)", 10, "null");
    put(R"(,"periodStart":)", 11, "null");
    put(R"(,"nextRenewalAt":)", 12, "null");
    reply += R"(,"isLowBalance":)";
    reply += IsLow() ? "true" : "false";
    reply += "}}";
    return reply;
  }

  bool on_object_begin(bj::error_code& ec) {
    if (where_ == Where::Start) {
      where_ = Where::Root;
      return true;
    }
    if (where_ == Where::Root && rootKey_ == RootKey::Data) {
      where_ = Where::Data;
      return true;
    }
    return Stop(ec);
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    where_ = where_ == Where::Data ? Where::Root : Where::Done;
    return true;
  }
  bool on_array_begin(bj::error_code& ec) {
    if (where_ == Where::Root && rootKey_ == RootKey::Errors) {
      where_ = Where::Errors;
      return true;
    }
    return Stop(ec);
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    where_ = Where::Root;
    return true;
  }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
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

  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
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

  bool on_number_part(bj::string_view s, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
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
  enum class Where { Start, Root, Data, Errors, Done };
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
    if (Piece(kThreshold).empty()) return false;
    const auto balance = Decimal::Parse(Piece(kBalance));
    const auto threshold = Decimal::Parse(Piece(kThreshold));
    return balance && threshold && *balance <= *threshold;
  }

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

  Where where_ = Where::Start;
  RootKey rootKey_ = RootKey::Success;
  unsigned seen_ = 0;
  unsigned fieldsSeen_ = 0;
  int field_ = 0;
  bool stopped_ = false;
  std::string part_;
  std::string message_;  // the envelope's message as JSON, empty for null
  std::string text_;     // the written members' JSON text
  std::array<Span, kFields.size()> fields_{};
};

}  // namespace

std::optional<std::string> FastBalanceReply(std::string_view answer) {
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
