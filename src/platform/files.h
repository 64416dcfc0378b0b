#pragma once

#include <filesystem>
#include <string_view>

namespace quenvira::platform {

enum class ProbeOutcome { Created, Refused };

// Creates `path` exclusively (fails when it exists), write-only and unshared, and removes it again
// at once. Refused: the system said no (missing folder, denied access, name too long, exists).
// Other failures throw std::system_error.
ProbeOutcome CreateAndDeleteExclusive(const std::filesystem::path& path);

enum class AppendOutcome { Appended, Held };

// Appends `bytes` to `path` (created owner-only when missing) while holding it against other
// writers. When `bomIfEmpty` is set and the file is empty, the bytes of `bom` go first. The
// append is whole or not at all: a short write (a full disk, a size limit) cuts the file back to
// its length before. A link at `path` is not followed, and anything but a regular file of the
// current user is refused. Held: another writer holds the file, and nothing was written; the
// caller may try again. Throws on any other failure.
AppendOutcome AppendExclusive(const std::filesystem::path& path, std::string_view bytes,
                              std::string_view bomIfEmpty);

}  // namespace quenvira::platform
