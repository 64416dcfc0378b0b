#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quenvira {

// Where the library may write its files: the application's base folder when it accepts a write
// probe, else a per-user folder.
struct SdkFolders {
  // The folder of the host executable, with a trailing separator ("" when unknown).
  static std::filesystem::path BaseFolder();
  // Local application data + "Quenvira/QuenviraApp"; the relative path when the system names none.
  static std::filesystem::path UserFolder();
  // Probed once per process.
  static bool AppFolderWritable();
  static std::filesystem::path WritableFolder();
  // "Logs" in the first candidate that can hold it, created; otherwise "Quenvira/Logs" below the
  // user's own folder in the temporary folder (not created), or an empty path when even that
  // folder is not the user's.
  static std::filesystem::path LogsFolder();
  // The write probe: an exclusive, throw-away file that is gone again at once.
  static bool CanCreateFileIn(const std::filesystem::path& folder);
};

namespace detail {
// Test seams: point the base folder elsewhere (none restores the executable's folder), and go back
// to the state of a fresh process (no override, nothing probed).
void SetBaseFolderForTesting(std::optional<std::filesystem::path> folder);
void ResetFoldersForTesting();
}  // namespace detail

}  // namespace quenvira
