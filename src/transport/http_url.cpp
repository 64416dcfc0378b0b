/*
 * Reads, resolves and masks http and https URLs, so that one reading decides both where a request
 * goes and which origin it is compared by. ParseHttpUrl refuses text that two readers could take
 * differently, then normalizes the host, port and path. For a redirect, the client tests the raw
 * target with HasOwnUserInfoOrIsAmbiguous, makes it absolute with ResolveUrl and parses the
 * result. That test must come first: once resolved, the base's own user-info looks like the
 * target's.
 */
#include "transport/http_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "core/utf8.h"

namespace quenvira::detail {
namespace {

// Views into the text given to Split, valid only as long as that text lives.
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
  // A ':' further on in a path makes no scheme: in "a/b:c" the '/' fails here. "localhost:80/x"
  // does yield "localhost", which Split then refuses because no "//" follows.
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
  // For "/a/b/../c" the output grows to "/a/b", then "/../c" cuts it back to "/a" and leaves "/c",
  // which gives "/a/c".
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
      // A closing "/.." leaves a '/', so "/a/.." becomes "/" and not an empty path. With nothing
      // left to cut, the output stays empty: extra ".." segments stop at the root.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t slash = output.rfind('/');
      output.resize(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 to pass the segment's own leading '/'; from 0 it would take nothing
      // and the loop would not end.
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

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// A blank, a control character or a '\': readers of URLs differ on each (a '\' ends the host
// for some), and none belongs in a request line.
bool IsRefusedByte(unsigned char c) {
  // Bytes above 0x7F pass here; ParseHttpUrl percent-encodes them in the path and query.
  return c <= 0x20 || c == 0x7F || c == '\\';
}

// RFC 3986's userinfo: unreserved, percent-encoded, sub-delims and ':'; so no '@', '/', '?'.
bool IsUserInfo(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both hex digits must lie inside the text: in "a%4" the '%' is at 1 and 1 + 2 reaches the
      // size 3, so it is refused.
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        return false;
      i += 2;
    } else if (!IsUnreserved(c) && c != ':' &&
               std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) ==
                   std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A host name of letters, digits and "-._~" (no percent-encoding, no sub-delims, nothing that
// one reader decodes and another does not), or an IPv6 address in brackets without a zone.
bool IsPlainHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    // The shortest address in brackets is "[::]", four characters.
    if (host.size() < 4 || host.back() != ']') return false;
    const std::string_view inner = host.substr(1, host.size() - 2);
    for (unsigned char c : inner)
      if (!std::isxdigit(c) && c != ':' && c != '.') return false;
    return inner.find(':') != std::string_view::npos;
  }
  for (unsigned char c : host)
    if (!IsUnreserved(c)) return false;
  return true;
}

// The text between "//" and the first '/' is where some readers look for a user-info part: one
// '@' at most, and none after a '?' (a reader that ends the host at '/' only would take what is
// before it as user-info).
bool IsUnambiguousAuthority(std::string_view afterSlashes) {
  const std::string_view span = afterSlashes.substr(0, afterSlashes.find('/'));
  const std::size_t at = span.find('@');
  if (at == std::string_view::npos) return true;
  if (span.find('@', at + 1) != std::string_view::npos) return false;
  return span.substr(0, at).find('?') == std::string_view::npos;
}

// Bytes above 0x7F percent-encoded; the rest as written.
std::string EncodeHighBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // A '%' is copied as it stands, so escapes already present are not encoded twice. The byte
    // 0xC3 becomes "%C3".
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

bool IsHttpsUrl(std::string_view url) {
  // Only the prefix is tested; ParseHttpUrl may still refuse the rest.
  return url.size() >= 8 && EqualsIgnoreCase(url.substr(0, 8), "https://");
}

std::string HttpUrl::Origin() const {
  std::string origin(Scheme());
  origin += "://";
  origin += Host;
  origin += ':';
  origin += std::to_string(Port);
  return origin;
}

std::string HttpUrl::Text() const {
  std::string text(Scheme());
  text += "://";
  if (HasUserInfo) {
    text += UserInfo;
    text += '@';
  }
  text += Host;
  text += ':';
  text += std::to_string(Port);
  text += Path;
  text += Query;
  return text;
}

std::optional<HttpUrl> ParseHttpUrl(std::string_view text) {
  text = WithoutFragment(text);
  for (unsigned char c : text)
    if (IsRefusedByte(c)) return std::nullopt;
  UrlParts parts;
  if (!Split(text, parts)) return std::nullopt;
  HttpUrl url;
  const std::string scheme = Lower(parts.Scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  url.Secure = scheme == "https";
  // The 3 skips "://", which Split has already found. The raw text is needed because
  // parts.Authority ends at a '?' and would hide an '@' behind it.
  if (!IsUnambiguousAuthority(text.substr(parts.Scheme.size() + 3))) return std::nullopt;

  std::string_view authority = parts.Authority;
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
    url.UserInfo = authority.substr(0, at);
    url.HasUserInfo = true;
    if (!IsUserInfo(url.UserInfo)) return std::nullopt;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // The colons inside the brackets belong to the address, so the port is looked for only after
  // ']': "[::1]:8080" gives "[::1]" and "8080".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!IsPlainHost(host)) return std::nullopt;
  url.Host = Lower(host);
  unsigned number = url.Secure ? 443 : 80;
  if (!port.empty()) {  // "host:" names the default port
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The whole port must be digits: "80a" stops early, and "h:1:2" leaves the port "1:2", which
    // stops at the second ':'. A number too large for the type sets the error.
    if (error != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535)
      return std::nullopt;
  }
  url.Port = static_cast<std::uint16_t>(number);
  url.Path = parts.Path.empty() ? std::string("/") : EncodeHighBytes(parts.Path);
  url.Query = EncodeHighBytes(parts.Query);
  return url;
}

// An unreadable URL gives an empty string, so two of them compare equal; a caller comparing
// origins must rule out empty first.
std::string OriginOf(std::string_view url) {
  const auto parsed = ParseHttpUrl(url);
  return parsed ? parsed->Origin() : std::string();
}

bool HasOwnUserInfoOrIsAmbiguous(std::string_view reference) {
  for (unsigned char c : reference)
    if (IsRefusedByte(c)) return true;
  std::string_view rest = reference;
  if (const std::string_view scheme = SchemeOf(reference); !scheme.empty())
    rest.remove_prefix(scheme.size() + 1);
  // A target such as "http:x" also returns false here; ResolveUrl then gives an empty string for
  // it.
  if (!rest.starts_with("//")) return false;  // relative: the base's own authority
  rest.remove_prefix(2);
  // An '@' after the first '/' is part of the path, so "//h/@x" is accepted. A fragment is still
  // present here, so "//h#a@b" counts as user-info.
  return rest.substr(0, rest.find('/')).find('@') != std::string_view::npos;
}

std::string MaskUrlUserInfo(std::string_view text) {
  std::string out;
  // Everything before this offset is already in the output. The scanned span holds no '/', so the
  // next "://" yields a start beyond the '@' reached here, and the offset only grows.
  std::size_t copied = 0;
  for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
       mark = text.find("://", mark + 3)) {
    const std::size_t start = mark + 3;
    // Up to the first '/' (or a blank or quote mark that ends the URL in the text), not the
    // first '?': some readers take the user-info to end at a later '@'. A "'" may be part of a
    // user-info: it ends nothing.
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' &&
           std::string_view(" \t\r\n\"<>").find(text[end]) == std::string_view::npos)
      ++end;
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos || at == 0) continue;
    out.append(text.substr(copied, start - copied));
    out += "****";
    copied = start + at;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

bool IsLoopbackOrigin(std::string_view origin) {
  const std::size_t start = origin.find("://");
  // The last ':' is the port's, even for "[::1]". An origin without a port finds the scheme's ':'
  // instead and is refused below, so the argument must have the form Origin() gives.
  const std::size_t colon = origin.rfind(':');
  if (start == std::string_view::npos || colon <= start + 3) return false;
  const std::string_view host = origin.substr(start + 3, colon - start - 3);
  if (host == "localhost" || host == "[::1]") return true;
  // 127.a.b.c, each part a decimal byte.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  // The bound includes the size so that a trailing dot yields one more, empty part, which fails to
  // parse: "127.0.0." is refused. "127.1" parses but has only two parts.
  for (std::size_t at = 0; at <= host.size(); ++parts) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    unsigned value = 256;
    auto [end, error] = std::from_chars(host.data() + at, host.data() + dot, value);
    if (error != std::errc() || end != host.data() + dot || value > 255) return false;
    at = dot + 1;
  }
  return parts == 4;
}

// Returns an empty string when no absolute URL can be made. The result is not otherwise checked;
// ParseHttpUrl does that.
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
  // The base's port and user-info go along with a relative target.
  const std::string prefix = scheme + "://" + std::string(parts.Authority);
  // A target of only a fragment, such as "#top", arrives here empty and names the base itself.
  if (reference.empty()) return prefix + std::string(parts.Path) + std::string(parts.Query);
  if (reference.starts_with('?')) return prefix + std::string(parts.Path) + std::string(reference);
  // The query is split off first so that dots and slashes in it stay untouched: "c?x=../d" keeps
  // "?x=../d".
  const std::size_t question = reference.find('?');
  const std::string_view path = reference.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : reference.substr(question);
  std::string merged;
  if (path.starts_with('/')) {
    merged = path;
  } else {
    // The base's last segment is replaced: "/a/b/c" with "../d" merges to "/a/b/../d", which
    // resolves to "/a/d".
    const std::size_t slash = parts.Path.rfind('/');
    merged = slash == std::string_view::npos ? "/" : std::string(parts.Path.substr(0, slash + 1));
    merged += path;
  }
  std::string resolved = RemoveDotSegments(merged);
  if (resolved.empty() || resolved[0] != '/') resolved.insert(0, 1, '/');
  return prefix + resolved + std::string(query);
}

}  // namespace quenvira::detail
