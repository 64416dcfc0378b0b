#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quenvira::platform {

// The machine's own identifier as the system records it, trimmed; none when it cannot be read.
// It identifies the machine to anyone who sees it: derive from it, never log or send it.
std::optional<std::string> MachineId();

namespace detail {
// The system's own record of the identifier: /etc/machine-id and the like, or the registry's
// MachineGuid on Windows. None when it cannot be read.
std::optional<std::string> SystemMachineId();
// The contents of a file holding an identifier, trimmed; none when unreadable or blank.
std::optional<std::string> ReadMachineIdFile(const std::filesystem::path& path);
std::optional<std::string> TrimmedMachineId(std::string id);
// Lets tests read the identifier from files of their own, tried in order; an empty list restores
// the system's files.
void SetMachineIdSourcesForTesting(std::vector<std::filesystem::path> sources);
}  // namespace detail

}  // namespace quenvira::platform
