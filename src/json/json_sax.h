#pragma once

// Driving Boost.JSON's SAX parser with a handler of our own, with ParseJson's strict rules and
// its fault descriptions. A handler reads straight into records and never builds a DOM.

#include <boost/json/basic_parser_impl.hpp>

#include <string>
#include <string_view>

#include "json/json_parser.h"

namespace quenvira::detail {

boost::json::parse_options SaxParseOptions(const JsonParseOptions& options);
// Throws JsonError when the text holds nothing but white space.
void RequireJsonValue(std::string_view text);
// Throws the JsonError that ParseJson gives for a parse that stopped at `used` with `ec`, or, with
// no `ec`, for text left after the value.
[[noreturn]] void ThrowJsonFault(std::string_view text, std::size_t used,
                                 const boost::json::error_code& ec,
                                 const JsonParseOptions& options);

// Feeds the whole text to the parser. Returns false when the handler stopped the parse itself
// (its Stopped() is then true); throws JsonError for everything ParseJson rejects.
template <class Handler>
bool FeedJson(boost::json::basic_parser<Handler>& parser, std::string_view text,
              const JsonParseOptions& options) {
  RequireJsonValue(text);
  boost::json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec && parser.handler().Stopped()) return false;
  if (ec || used < text.size()) ThrowJsonFault(text, used, ec, options);
  return true;
}

// The upper bounds a SAX handler declares: none beyond the parser's own.
struct UnboundedJsonHandler {
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};

// A handler that may stop the parse itself and reads keys or strings given in parts.
class StoppableJsonHandler : public UnboundedJsonHandler {
 public:
  bool Stopped() const { return stopped_; }
  // Every part but a text's last is kept in part_ until Whole gives the whole text.
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }

 protected:
  // The whole text whose last part is `last`; the parts before it were appended to part_.
  std::string_view Whole(boost::json::string_view last) {
    if (part_.empty()) return {last.data(), last.size()};
    part_.append(last.data(), last.size());
    return part_;
  }
  bool Stop(boost::json::error_code& ec) {
    stopped_ = true;
    ec = boost::json::error::syntax;
    return false;
  }

  bool stopped_ = false;
  std::string part_;
};

// Where a reader of the service's envelope {...,"data":{...},"errors":[...]} stands: at its
// root, in its data object or in its errors array. The reader's on_key names the root member it
// is at in rootMember_; anything else that opens is refused.
class EnvelopeJsonHandler : public StoppableJsonHandler {
 public:
  bool on_object_begin(boost::json::error_code& ec) {
    if (where_ == Where::Start) {
      where_ = Where::Root;
      return true;
    }
    if (where_ == Where::Root && rootMember_ == RootMember::Data) {
      dataOpened_ = true;
      where_ = Where::Data;
      return true;
    }
    return Stop(ec);
  }
  bool on_object_end(std::size_t, boost::json::error_code&) {
    where_ = where_ == Where::Data ? Where::Root : Where::Done;
    return true;
  }
  bool on_array_begin(boost::json::error_code& ec) {
    if (where_ == Where::Root && rootMember_ == RootMember::Errors) {
      where_ = Where::Errors;
      return true;
    }
    return Stop(ec);
  }
  bool on_array_end(std::size_t, boost::json::error_code&) {
    where_ = Where::Root;
    return true;
  }

 protected:
  enum class Where { Start, Root, Data, Errors, Done };
  enum class RootMember { Other, Data, Errors };

  Where where_ = Where::Start;
  RootMember rootMember_ = RootMember::Other;
  bool dataOpened_ = false;
};

}  // namespace quenvira::detail
