#include "platform/machine_id.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace quenvira::platform {
namespace {

struct MachineIdSources {
  std::mutex lock;
  std::vector<std::filesystem::path> overrides;
};

MachineIdSources& Sources() {
  static MachineIdSources sources;
  return sources;
}

std::vector<std::filesystem::path> CurrentSources() {
  auto& sources = Sources();
  std::lock_guard guard(sources.lock);
  if (!sources.overrides.empty()) return sources.overrides;
  // systemd's file first; older systems only have the D-Bus copy.
  return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

std::optional<std::string> ReadTrimmed(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string id = text.str();
  const char* blanks = " \t\r\n\v\f";
  const auto first = id.find_first_not_of(blanks);
  if (first == std::string::npos) return std::nullopt;
  const auto last = id.find_last_not_of(blanks);
  return id.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> MachineId() {
  for (const auto& path : CurrentSources()) {
    if (auto id = ReadTrimmed(path)) return id;
  }
  return std::nullopt;
}

namespace detail {
void SetMachineIdSourcesForTesting(std::vector<std::filesystem::path> sources) {
  auto& holder = Sources();
  std::lock_guard guard(holder.lock);
  holder.overrides = std::move(sources);
}
}  // namespace detail

}  // namespace quenvira::platform
