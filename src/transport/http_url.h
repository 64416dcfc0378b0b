#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira::detail {

// An absolute http or https URL, read once: what the origin check compares is what a backend
// connects to (it takes these parts, never the text again).
struct HttpUrl {
  bool Secure = false;       // https
  std::string Host;          // lower case; an IPv6 address in brackets
  std::uint16_t Port = 0;    // the scheme's default when the URL names none
  std::string Path;          // starts with '/'
  std::string Query;         // with its '?', or empty
  std::string UserInfo;      // as written, percent-encoding kept; meaningful with HasUserInfo
  bool HasUserInfo = false;  // an '@' ended a user-info part, even an empty one

  std::string_view Scheme() const { return Secure ? "https" : "http"; }
  // "scheme://host:port".
  std::string Origin() const;
  // Path and query: what the request line asks for.
  std::string Target() const { return Path + Query; }
  // The URL again, in the one form every URL reader takes alike (port always named).
  std::string Text() const;

  bool operator==(const HttpUrl&) const = default;
};

// Reads an absolute http or https URL (a fragment is dropped). None when the text is not one, or
// when readers could disagree on where it leads: a second '@' in the authority, a '\', a blank or
// control character, a host of other characters than letters, digits and "-._~" (or an IPv6
// address without a zone), a port outside 1-65535, an '@' in a query before the first '/'.
// Bytes above 0x7F in the path or query are percent-encoded.
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);

// "scheme://host:port" of an absolute http or https URL (ParseHttpUrl), in lower case, with the
// scheme's default port filled in; empty when the URL is not one.
std::string OriginOf(std::string_view url);

// The absolute URL that `reference` (a redirect's Location) names, read against `base`, without
// a fragment. Empty when it cannot be read.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// Whether a redirect's Location names a user-info part of its own ("//user@host") or could be
// read as one (an '@' or '\' before the first '/' after "//", any '\', blank or control
// character): such a target is never followed.
bool HasOwnUserInfoOrIsAmbiguous(std::string_view reference);

bool IsHttpsUrl(std::string_view url);

// Whether an origin from OriginOf names this machine: localhost, 127.0.0.0/8 or [::1].
bool IsLoopbackOrigin(std::string_view origin);

// `text` with the user-info of every URL in it ("scheme://user:password@host") replaced by
// "****", for log lines, error messages and replies. Other text is left as it is.
std::string MaskUrlUserInfo(std::string_view text);

}  // namespace quenvira::detail
