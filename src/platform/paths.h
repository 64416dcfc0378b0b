#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quenvira::platform {

// The folder of the host process's executable (not of this library).
std::optional<std::filesystem::path> ExecutableFolder();
// The per-user local application-data folder; none when the system names none.
std::optional<std::filesystem::path> LocalAppDataFolder();
// The system's temporary folder.
std::filesystem::path TempFolder();
// A folder of the current user's own in the temporary folder: POSIX "quenvira-<uid>" there,
// created owner-only when missing; none when that name is taken by anything but a folder of this
// user (another user could otherwise read or swap what is written there). On Windows the
// temporary folder is already per user: it is the answer.
std::optional<std::filesystem::path> UserTempFolder();
// The computer's name as the system reports it; empty when unknown.
std::string MachineName();

#if defined(_WIN32)
// Windows names these folders itself (not through the environment), so tests point them at their
// own folders here. A local application-data override of none means the system names none.
namespace detail {
void OverrideLocalAppDataFolderForTesting(std::optional<std::filesystem::path> folder);
void OverrideTempFolderForTesting(std::filesystem::path folder);
void ClearFolderOverridesForTesting();
}  // namespace detail
#endif

}  // namespace quenvira::platform
