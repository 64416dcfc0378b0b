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
// The computer's name as the system reports it; empty when unknown.
std::string MachineName();

}  // namespace quenvira::platform
