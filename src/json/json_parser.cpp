// ParseJson: Boost.JSON's SAX parser feeding a small DOM. Numbers arrive with their own text,
// which is what we keep; the parser's double is never used.
#include "json/json_parser.h"

#include <cstdio>
#include <string>
#include <vector>

#include "json/json_sax.h"

namespace quenvira {
namespace {

namespace bj = boost::json;

class DomBuilder {
 public:
  bool Stopped() const { return false; }
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_array_begin(bj::error_code&) {
    open_.push_back(JsonValue::Array());
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) { return Close(); }
  bool on_object_begin(bj::error_code&) {
    open_.push_back(JsonValue::Object());
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) { return Close(); }

  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    Add(JsonValue::String(TakePart()));
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    keys_.push_back(TakePart());
    return true;
  }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return OnNumber(s); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return OnNumber(s); }
  bool on_double(double, bj::string_view s, bj::error_code&) { return OnNumber(s); }

  bool on_bool(bool b, bj::error_code&) {
    Add(JsonValue::Bool(b));
    return true;
  }
  bool on_null(bj::error_code&) {
    Add(JsonValue::Null());
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  JsonValue TakeRoot() { return std::move(root_); }

 private:
  bool OnNumber(bj::string_view s) {
    part_.append(s.data(), s.size());
    Add(JsonValue::Number(TakePart()));
    return true;
  }

  std::string TakePart() {
    std::string text = std::move(part_);
    part_.clear();
    return text;
  }

  bool Close() {
    JsonValue done = std::move(open_.back());
    open_.pop_back();
    Add(std::move(done));
    return true;
  }

  void Add(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return;
    }
    JsonValue& parent = open_.back();
    if (parent.IsArray()) {
      parent.Items().push_back(std::move(value));
    } else {
      parent.Members().emplace_back(std::move(keys_.back()), std::move(value));
      keys_.pop_back();
    }
  }

  std::vector<JsonValue> open_;    // containers being filled, innermost last
  std::vector<std::string> keys_;  // the pending member name of each open object
  std::string part_;               // text of a string, key or number split into parts
  JsonValue root_;
};

bool IsJsonWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string DescribeByte(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return "The end of the input";
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + static_cast<char>(byte) + "'";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  return std::string("The byte ") + hex;
}

std::string Where(std::string_view text, std::size_t pos) {
  std::size_t line = 0;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return " Line " + std::to_string(line) + ", position " + std::to_string(pos - lineStart) + ".";
}

std::string DescribeSyntaxFault(std::string_view text, std::size_t pos,
                                const JsonParseOptions& options) {
  if (pos < text.size()) {
    const char c = text[pos];
    if (c == '/' && !options.AllowComments) return "'/' starts a comment, which is not allowed.";
    if ((c == ']' || c == '}') && !options.AllowTrailingCommas) {
      std::size_t i = pos;
      while (i > 0 && IsJsonWhiteSpace(text[i - 1]))
        --i;
      if (i > 0 && text[i - 1] == ',') return "A trailing comma is not allowed.";
    }
    if (static_cast<unsigned char>(c) >= 0x80)
      return DescribeByte(text, pos) + " is invalid UTF-8.";
    if (static_cast<unsigned char>(c) < 0x20)
      return DescribeByte(text, pos) + " is a control character, which a string must escape.";
  }
  return DescribeByte(text, pos) + " is invalid here.";
}

std::string Describe(const bj::error_code& ec, std::string_view text, std::size_t pos,
                     const JsonParseOptions& options) {
  if (ec == bj::error::syntax) return DescribeSyntaxFault(text, pos, options);
  if (ec == bj::error::incomplete) return "The input ended inside a JSON value.";
  if (ec == bj::error::too_deep)
    return "The nesting depth exceeds the limit of " + std::to_string(options.MaxDepth) + ".";
  if (ec == bj::error::exponent_overflow) return "A number's exponent is too large.";
  if (ec == bj::error::illegal_leading_surrogate || ec == bj::error::illegal_trailing_surrogate)
    return "A \\u escape is an unpaired surrogate.";
  if (ec == bj::error::expected_hex_digit) return "A \\u escape needs four hexadecimal digits.";
  if (ec == bj::error::expected_utf16_escape) return "A surrogate escape lacks its second half.";
  return "The JSON text is invalid (" + ec.message() + ").";
}

}  // namespace

namespace detail {

bj::parse_options SaxParseOptions(const JsonParseOptions& options) {
  bj::parse_options opts;
  opts.max_depth = options.MaxDepth;
  opts.allow_comments = options.AllowComments;
  opts.allow_trailing_commas = options.AllowTrailingCommas;
  opts.allow_invalid_utf8 = false;
  return opts;
}

void RequireJsonValue(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsJsonWhiteSpace(text[first]))
    ++first;
  if (first == text.size())
    throw JsonError("The input holds no JSON value." + Where(text, text.size()));
}

void ThrowJsonFault(std::string_view text, std::size_t used, const bj::error_code& ec,
                    const JsonParseOptions& options) {
  if (ec) throw JsonError(Describe(ec, text, used, options) + Where(text, used));
  throw JsonError(DescribeByte(text, used) + " is invalid after a value." + Where(text, used));
}

}  // namespace detail

JsonValue ParseJson(std::string_view text, const JsonParseOptions& options) {
  bj::basic_parser<DomBuilder> parser(detail::SaxParseOptions(options));
  detail::FeedJson(parser, text, options);
  return parser.handler().TakeRoot();
}

}  // namespace quenvira
