#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quenvira::detail {

// The most bytes of a network error's "detail".
inline constexpr std::size_t kMaxDetailBytes = 300;

// `text` as one line a caller may be shown: user-info in any URL and every given key masked,
// control characters as spaces, valid UTF-8, cut to kMaxDetailBytes at a character boundary.
std::string DetailLine(std::string_view text, std::initializer_list<std::string_view> keys = {});

// Inside a catch: the detail of the failure being handled (an HttpError's cause, else its
// message), with the process's API key and `keys` masked.
std::string CurrentFailureDetail(std::initializer_list<std::string_view> keys = {});

// User-info of every URL in `text` ("scheme://user:password@host") replaced by "***".
std::string MaskUserInfo(std::string_view text);

}  // namespace quenvira::detail
