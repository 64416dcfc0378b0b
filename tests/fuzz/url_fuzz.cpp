// The one URL parser, the redirect checks and the user-info mask. The input is a request URL and,
// after the first line break, a redirect's Location. Whatever the parser accepts, every other
// way of reading its authority (first or last '@', a host ending at '/' only or at '?' too) names
// the same host, and the text a backend is given reads back to the same parts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "transport/http_url.h"

using namespace quenvira;
using quenvira::fuzz::Require;

namespace {

bool IsPlainHostText(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[')
    return host.size() >= 4 && host.back() == ']' &&
           host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
               std::string_view::npos;
  return host.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~") ==
         std::string_view::npos;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Another reader's host: its authority ends at the first of `ends`, its user-info at the first
// or the last '@'. Empty when that reader finds no host name it could connect to.
std::string OtherReadersHost(std::string_view url, std::string_view ends, bool lastAt) {
  const std::size_t mark = url.find("://");
  if (mark == std::string_view::npos) return {};
  std::string_view authority = url.substr(mark + 3);
  authority = authority.substr(0, authority.find_first_of(ends));
  const std::size_t at = lastAt ? authority.rfind('@') : authority.find('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (authority.starts_with('[')) {
    host = authority.substr(0, authority.find(']') + 1);
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
  }
  return IsPlainHostText(host) ? Lower(host) : std::string();
}

// RFC 3986's scheme: a letter, then letters, digits, '+', '-' or '.', up to a ':'.
bool HasScheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return false;
  }
  return true;
}

void CheckUrl(std::string_view text) {
  const auto url = detail::ParseHttpUrl(text);
  Require(detail::OriginOf(text) == (url ? url->Origin() : std::string()),
          "OriginOf disagrees with the parser", text);
  if (!url) return;
  Require(IsPlainHostText(url->Host) && Lower(url->Host) == url->Host, "host not plain", text);
  Require(url->Port != 0, "port 0", text);
  Require(url->Path.starts_with('/'), "path without '/'", text);
  for (unsigned char c : url->Target())
    Require(c > 0x20 && c < 0x7F && c != '\\' && c != '#', "target byte a reader may differ on",
            text);
  Require(url->UserInfo.find_first_of("@/?#\\[]") == std::string::npos,
          "user-info with a delimiter", text);
  Require(!url->HasUserInfo || detail::HasOwnUserInfoOrIsAmbiguous(text),
          "a target with user-info would be followed", text);

  // Every other reading of the text names the same host.
  const std::string_view bare = text.substr(0, text.find('#'));
  for (const std::string_view ends : {"/", "/?", "/?\\", "/\\"})
    for (const bool lastAt : {false, true}) {
      const std::string other = OtherReadersHost(bare, ends, lastAt);
      Require(other.empty() || other == url->Host, "another reader finds another host",
              std::string(text) + " -> " + other + " vs " + url->Host);
    }

  // The text a backend reads again gives the same parts, and the same text.
  const std::string written = url->Text();
  const auto again = detail::ParseHttpUrl(written);
  Require(again && again->Origin() == url->Origin() && again->Target() == url->Target() &&
              again->HasUserInfo == url->HasUserInfo && again->UserInfo == url->UserInfo,
          "the written URL reads back otherwise", written);
  Require(again->Text() == written, "the written URL is not stable", written);

  // The mask hides the user-info where the URL starts, and masking again changes nothing.
  const std::string masked = detail::MaskUrlUserInfo(written);
  if (url->HasUserInfo && !url->UserInfo.empty())
    Require(masked.starts_with(std::string(url->Scheme()) + "://****@" + url->Host),
            "user-info not masked", masked);
  Require(detail::MaskUrlUserInfo(masked) == masked, "masking twice changes the text", masked);
}

void CheckRedirect(std::string_view base, std::string_view location) {
  const auto from = detail::ParseHttpUrl(base);
  if (!from) return;
  const std::string resolved = detail::ResolveUrl(base, location);
  if (resolved.empty()) return;
  CheckUrl(resolved);
  const auto to = detail::ParseHttpUrl(resolved);
  if (!to || detail::HasOwnUserInfoOrIsAmbiguous(location)) return;
  // A target the client would follow names no user-info of its own ...
  const bool scheme = HasScheme(location);
  const bool ownAuthority =
      location.starts_with("//") || (scheme && location.find("://") == location.find(':'));
  Require(!ownAuthority || !to->HasUserInfo, "a followed target carries user-info", location);
  // ... and a reference without an authority of its own stays on the origin.
  if (!scheme && !location.starts_with("//"))
    Require(to->Origin() == from->Origin(), "a relative target changed the origin",
            std::string(base) + " + " + std::string(location) + " -> " + resolved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  const std::string_view base = input.substr(0, line);
  const std::string_view location =
      line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
  CheckUrl(base);
  CheckUrl(location);
  Require(detail::MaskUrlUserInfo(detail::MaskUrlUserInfo(input)) == detail::MaskUrlUserInfo(input),
          "masking twice changes the text", input);
  if (line != std::string_view::npos) CheckRedirect(base, location);
  return 0;
}
