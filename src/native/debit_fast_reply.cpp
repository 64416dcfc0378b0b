#include "native/debit_fast_reply.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/utf8.h"
#include "json/json_sax.h"
#include "json/json_writer.h"
#include "native/plain_amount.h"
#include "usage/meter_manager.h"

namespace quenvira::detail {
namespace {

namespace bj = boost::json;

// The envelope's members, then the payload's, as the service writes them.
enum class Key {
  Success,
  Message,
  ErrorCode,
  Data,
  Errors,
  PaySuccess,
  PayMessage,
  PayErrorCode,
  Balance,
  MeteringMode,
  CostApplied,
  IdempotentReplay,
};
constexpr std::array<std::string_view, 5> kRootNames{"success", "message", "errorCode", "data",
                                                     "errors"};
constexpr std::array<std::string_view, 7> kDataNames{
    "success",      "message",     "errorCode",       "balance",
    "meteringMode", "costApplied", "idempotentReplay"};
constexpr int kFirstDataKey = static_cast<int>(Key::PaySuccess);

unsigned Bit(Key key) {
  return 1u << static_cast<int>(key);
}

class ConsumeScan : public EnvelopeJsonHandler {
 public:
  // The outcome the usual reading gives, or none where it would be retried or is not ours.
  std::optional<ConsumeTaken> Taken(int status) const {
    if (where_ != Where::Done) return std::nullopt;
    ConsumeTaken taken;
    if (dataOpened_) {
      constexpr unsigned kRequired = (1u << static_cast<int>(Key::PaySuccess)) |
                                     (1u << static_cast<int>(Key::Balance)) |
                                     (1u << static_cast<int>(Key::CostApplied)) |
                                     (1u << static_cast<int>(Key::IdempotentReplay));
      if ((seen_ & kRequired) != kRequired) return std::nullopt;
      taken.Success = paySuccess_;
      taken.ErrorCode = payCode_;
      if (payMessage_)
        taken.Message = payMessage_;
      else if (message_)
        taken.Message = message_;
      else
        taken.Message = MeterManager::DescribeErrorCode(payCode_);
      taken.FromPayload = true;
    } else {
      // No payload: the code and message rules of a failed answer, for the one shape they take
      // from the body alone.
      if (status >= 200 && status <= 299) return std::nullopt;
      if (!code_ || IsNullOrWhiteSpace(*code_)) return std::nullopt;
      const std::string& code = *code_;
      const std::string& friendly = message_ && !IsNullOrWhiteSpace(*message_) ? *message_ : code;
      if (!EqualsIgnoreCase(friendly, code))
        taken.Message = friendly;
      else
        taken.Message = MeterManager::DescribeErrorCode(code).value_or(friendly);
      taken.ErrorCode = code;
    }
    // A retried outcome is not final; a network error's reply carries a detail.
    if (taken.ErrorCode && *taken.ErrorCode == "NetworkError") return std::nullopt;
    if (!taken.Success && taken.ErrorCode && MeterConsumeResult::IsRetryableCode(*taken.ErrorCode))
      return std::nullopt;
    taken.Reply = Reply(taken);
    return taken;
  }

  bool on_key(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view key = Whole(s);
    bool known = false;
    if (where_ == Where::Root) {
      known = Find(kRootNames, 0, key);
      rootMember_ = key_ == Key::Data     ? RootMember::Data
                    : key_ == Key::Errors ? RootMember::Errors
                                          : RootMember::Other;
    } else if (where_ == Where::Data) {
      known = Find(kDataNames, kFirstDataKey, key);
    }
    part_.clear();
    return known || Stop(ec);
  }

  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view text = Whole(s);
    bool ok = true;
    if (where_ == Where::Errors) {
      // kept by nobody
    } else if (key_ == Key::Message) {
      message_.emplace(text);
    } else if (key_ == Key::ErrorCode) {
      code_.emplace(text);
    } else if (key_ == Key::PayMessage) {
      payMessage_.emplace(text);
    } else if (key_ == Key::PayErrorCode) {
      payCode_.emplace(text);
    } else if (key_ == Key::MeteringMode) {
      mode_.assign(text);
    } else {
      ok = false;
    }
    part_.clear();
    return ok || Stop(ec);
  }

  bool on_int64(std::int64_t, bj::string_view s, bj::error_code& ec) { return OnNumber(s, ec); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code& ec) { return OnNumber(s, ec); }
  bool on_double(double, bj::string_view s, bj::error_code& ec) { return OnNumber(s, ec); }

  bool on_bool(bool value, bj::error_code& ec) {
    if (where_ == Where::Root && key_ == Key::Success) return true;
    if (where_ == Where::Data && key_ == Key::PaySuccess) {
      paySuccess_ = value;
      return true;
    }
    if (where_ == Where::Data && key_ == Key::IdempotentReplay) {
      replay_ = value;
      return true;
    }
    return Stop(ec);
  }
  bool on_null(bj::error_code& ec) {
    // Texts may be null (read as absent); so may the envelope's data and errors.
    switch (where_ == Where::Errors ? Key::Balance : key_) {
      case Key::Message:
      case Key::ErrorCode:
      case Key::Data:
      case Key::Errors:
      case Key::PayMessage:
      case Key::PayErrorCode:
      case Key::MeteringMode:
        return true;
      default:
        return Stop(ec);
    }
  }

 private:
  template <std::size_t N>
  bool Find(const std::array<std::string_view, N>& names, int first, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
      if (names[i] == key) {
        key_ = static_cast<Key>(first + static_cast<int>(i));
        if (seen_ & Bit(key_)) return false;  // twice
        seen_ |= Bit(key_);
        return true;
      }
    return false;
  }

  bool OnNumber(bj::string_view s, bj::error_code& ec) {
    const std::string_view text = Whole(s);
    bool ok = where_ == Where::Data && (key_ == Key::Balance || key_ == Key::CostApplied) &&
              PlainAmount(text);
    if (ok) (key_ == Key::Balance ? balance_ : cost_).assign(text);
    part_.clear();
    return ok || Stop(ec);
  }

  std::string Reply(const ConsumeTaken& taken) const {
    using namespace std::string_view_literals;
    std::string reply;
    reply.reserve(200 + mode_.size() + (taken.Message ? taken.Message->size() : 0) +
                  (taken.ErrorCode ? taken.ErrorCode->size() : 0));
    reply += taken.Success ? R"({"ok":true,"result":{"success":true,"errorCode":)"sv
                           : R"({"ok":true,"result":{"success":false,"errorCode":)"sv;
    const auto text = [&](const std::optional<std::string>& value) {
      if (value)
        AppendJsonString(reply, *value);
      else
        reply += "null"sv;
    };
    text(taken.ErrorCode);
    reply += R"(,"message":)"sv;
    text(taken.Message);
    reply += R"(,"balance":)"sv;
    reply += balance_.empty() ? "0"sv : std::string_view(balance_);
    reply += R"(,"meteringMode":)"sv;
    AppendJsonString(reply, mode_);
    reply += R"(,"costApplied":)"sv;
    reply += cost_.empty() ? "0"sv : std::string_view(cost_);
    reply += replay_ ? R"(,"idempotentReplay":true,"isInsufficientBalance":)"sv
                     : R"(,"idempotentReplay":false,"isInsufficientBalance":)"sv;
    reply += taken.ErrorCode && EqualsIgnoreCase(*taken.ErrorCode, "InsufficientBalance")
                 ? "true}}"sv
                 : "false}}"sv;
    return reply;
  }

  Key key_ = Key::Success;
  unsigned seen_ = 0;
  bool paySuccess_ = false;
  bool replay_ = false;
  std::optional<std::string> message_, code_;        // the envelope's
  std::optional<std::string> payMessage_, payCode_;  // the payload's
  std::string mode_;                                 // empty for none, as the usual reading has it
  std::string balance_, cost_;                       // the amounts' text
};

}  // namespace

std::optional<ConsumeTaken> FastConsumeReply(int status, std::string_view answer) {
  try {
    bj::basic_parser<ConsumeScan> parser(SaxParseOptions(JsonParseOptions{}));
    if (!FeedJson(parser, answer, JsonParseOptions{})) return std::nullopt;
    return parser.handler().Taken(status);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quenvira::detail
