#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace quenvira::platform {

// Creates the missing folders of `folder`, each readable only by the current user; folders that
// exist already are left as they are. Throws std::system_error.
void CreatePrivateFolders(const std::filesystem::path& folder);

// Makes `bytes` the whole content of `path` without ever showing a partial file: they go to a new
// owner-only file in the same folder, reach the disk, and that file is renamed over `path`. On
// failure the temporary file is removed and std::system_error thrown; `path` keeps its old content.
void ReplaceFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Like ReplaceFileAtomically, but never replaces: returns false, and leaves the existing file, when
// `path` exists already (another process may have won a race to create it).
bool PublishFileIfAbsent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace quenvira::platform
