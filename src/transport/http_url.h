#pragma once

#include <string>
#include <string_view>

namespace quenvira::detail {

// "scheme://host:port" of an absolute http or https URL, in lower case, with the scheme's default
// port filled in; empty when the URL is not one.
std::string OriginOf(std::string_view url);

// The absolute URL that `reference` (a redirect's Location) names, read against `base`, without
// a fragment. Empty when it cannot be read.
std::string ResolveUrl(std::string_view base, std::string_view reference);

bool IsHttpsUrl(std::string_view url);

// Whether an origin from OriginOf names this machine: localhost, 127.0.0.0/8 or [::1].
bool IsLoopbackOrigin(std::string_view origin);

}  // namespace quenvira::detail
