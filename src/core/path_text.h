#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quenvira {

// The library's text is UTF-8; a path's native form is UTF-16 on Windows. These two convert at
// that edge, so a non-ASCII folder or file name survives on every system.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace quenvira
