#include "native/consume_arguments_fast_read.h"

#include <cstdint>
#include <string>

#include "json/json_sax.h"
#include "json/json_value.h"

namespace quenvira::detail {
namespace {

namespace bj = boost::json;

class ArgumentsScan : public StoppableJsonHandler {
 public:
  bool Complete() const { return done_; }
  ConsumeArguments& Arguments() { return arguments_; }

  bool on_object_begin(bj::error_code& ec) {
    if (depth_++ == 0) return true;
    return Stop(ec);
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    done_ = --depth_ == 0;
    return true;
  }
  bool on_array_begin(bj::error_code& ec) { return Stop(ec); }
  bool on_array_end(std::size_t, bj::error_code& ec) { return Stop(ec); }

  bool on_key(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view key = Whole(s);
    member_ = key == "feature"       ? kFeature
              : key == "operationId" ? kOperation
              : key == "quantity"    ? kQuantity
                                     : 0u;
    part_.clear();
    if (member_ == 0 || (seen_ & member_)) return Stop(ec);  // another member, or one twice
    seen_ |= member_;
    return true;
  }

  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view text = Whole(s);
    if (member_ == kFeature)
      arguments_.Feature.emplace(text);
    else if (member_ == kOperation)
      arguments_.OperationId.emplace(text);
    part_.clear();
    return member_ != kQuantity || Stop(ec);
  }

  bool on_int64(std::int64_t, bj::string_view s, bj::error_code& ec) { return OnInteger(s, ec); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code& ec) { return OnInteger(s, ec); }
  bool on_double(double, bj::string_view, bj::error_code& ec) { return Stop(ec); }
  bool on_bool(bool, bj::error_code& ec) { return Stop(ec); }
  bool on_null(bj::error_code& ec) { return Stop(ec); }

 private:
  static constexpr unsigned kFeature = 1, kOperation = 2, kQuantity = 4;

  bool OnInteger(bj::string_view s, bj::error_code& ec) {
    const auto value = member_ == kQuantity ? ParseInt32(Whole(s)) : std::nullopt;
    part_.clear();
    if (!value) return Stop(ec);
    arguments_.Quantity = *value;
    return true;
  }

  int depth_ = 0;
  unsigned member_ = 0, seen_ = 0;
  bool done_ = false;
  ConsumeArguments arguments_;
};

}  // namespace

std::optional<ConsumeArguments> FastReadConsumeArguments(std::string_view text) {
  try {
    bj::basic_parser<ArgumentsScan> parser(SaxParseOptions(JsonParseOptions{}));
    if (!FeedJson(parser, text, JsonParseOptions{}) || !parser.handler().Complete())
      return std::nullopt;
    return std::move(parser.handler().Arguments());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quenvira::detail
