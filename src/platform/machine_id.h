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
// Lets tests read the identifier from files of their own, tried in order; an empty list restores
// the system's files.
void SetMachineIdSourcesForTesting(std::vector<std::filesystem::path> sources);
}  // namespace detail

}  // namespace quenvira::platform
