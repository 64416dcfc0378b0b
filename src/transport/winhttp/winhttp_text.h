#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <string_view>

namespace quenvira::detail {

std::wstring WidenUtf8(std::string_view text);
std::string NarrowUtf8(std::wstring_view text);

// Header text goes byte for byte: each byte is the character of the same number, and back.
std::wstring WidenHeaderText(std::string_view bytes);
std::string NarrowHeaderText(std::wstring_view text);

std::string_view TrimHeaderText(std::string_view text);

}  // namespace quenvira::detail
