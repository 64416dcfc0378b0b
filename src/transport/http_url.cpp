#include "transport/http_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/utf8.h"

namespace quenvira::detail {
namespace {

struct UrlParts {
  std::string_view Scheme;     // without ':'
  std::string_view Authority;  // without "//"
  std::string_view Path;
  std::string_view Query;  // with '?', or empty
};

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The scheme of `text` when it starts with one ("name:"), else empty.
std::string_view SchemeOf(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (std::size_t i = 1; i < colon; ++i)
    if (!IsSchemeChar(text[i])) return {};
  return text.substr(0, colon);
}

std::string_view WithoutFragment(std::string_view text) {
  return text.substr(0, text.find('#'));
}

// Splits an absolute "scheme://authority/path?query" URL (fragment already gone).
bool Split(std::string_view url, UrlParts& parts) {
  parts.Scheme = SchemeOf(url);
  if (parts.Scheme.empty()) return false;
  std::string_view rest = url.substr(parts.Scheme.size() + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const std::size_t end = rest.find_first_of("/?");
  parts.Authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  const std::size_t question = rest.find('?');
  parts.Path = rest.substr(0, question);
  parts.Query = question == std::string_view::npos ? std::string_view() : rest.substr(question);
  return !parts.Authority.empty();
}

// RFC 3986's remove_dot_segments.
std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t slash = output.rfind('/');
      output.resize(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t next = input.find('/', 1);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return output;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

bool IsHttpsUrl(std::string_view url) {
  return url.size() >= 8 && EqualsIgnoreCase(url.substr(0, 8), "https://");
}

std::string OriginOf(std::string_view url) {
  UrlParts parts;
  if (!Split(WithoutFragment(url), parts)) return {};
  const std::string scheme = Lower(parts.Scheme);
  if (scheme != "http" && scheme != "https") return {};
  std::string_view authority = parts.Authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return {};
    if (!after.empty()) port = after.substr(1);
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || host == "[]") return {};
  unsigned number = scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number > 65535) return {};
  }
  return scheme + "://" + Lower(host) + ":" + std::to_string(number);
}

bool IsLoopbackOrigin(std::string_view origin) {
  const std::size_t start = origin.find("://");
  const std::size_t colon = origin.rfind(':');
  if (start == std::string_view::npos || colon <= start + 3) return false;
  const std::string_view host = origin.substr(start + 3, colon - start - 3);
  if (host == "localhost" || host == "[::1]") return true;
  // 127.a.b.c, each part a decimal byte.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  for (std::size_t at = 0; at <= host.size(); ++parts) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    unsigned value = 256;
    auto [end, error] = std::from_chars(host.data() + at, host.data() + dot, value);
    if (error != std::errc() || end != host.data() + dot || value > 255) return false;
    at = dot + 1;
  }
  return parts == 4;
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
  reference = WithoutFragment(reference);
  UrlParts parts;
  if (!SchemeOf(reference).empty()) {
    if (!Split(reference, parts)) return {};
    return std::string(parts.Scheme) + "://" + std::string(parts.Authority) +
           RemoveDotSegments(parts.Path) + std::string(parts.Query);
  }
  if (!Split(WithoutFragment(base), parts)) return {};
  const std::string scheme(parts.Scheme);
  if (reference.starts_with("//")) return ResolveUrl(base, scheme + ":" + std::string(reference));
  const std::string prefix = scheme + "://" + std::string(parts.Authority);
  if (reference.empty()) return prefix + std::string(parts.Path) + std::string(parts.Query);
  if (reference.starts_with('?')) return prefix + std::string(parts.Path) + std::string(reference);
  const std::size_t question = reference.find('?');
  const std::string_view path = reference.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : reference.substr(question);
  std::string merged;
  if (path.starts_with('/')) {
    merged = path;
  } else {
    const std::size_t slash = parts.Path.rfind('/');
    merged = slash == std::string_view::npos ? "/" : std::string(parts.Path.substr(0, slash + 1));
    merged += path;
  }
  std::string resolved = RemoveDotSegments(merged);
  if (resolved.empty() || resolved[0] != '/') resolved.insert(0, 1, '/');
  return prefix + resolved + std::string(query);
}

}  // namespace quenvira::detail
