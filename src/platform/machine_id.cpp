#include "platform/machine_id.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace quenvira::platform {
namespace detail {
namespace {

struct MachineIdSources {
  std::mutex lock;
  std::vector<std::filesystem::path> overrides;
};

MachineIdSources& Sources() {
  static MachineIdSources sources;
  return sources;
}

std::vector<std::filesystem::path> TestSources() {
  auto& sources = Sources();
  std::lock_guard guard(sources.lock);
  return sources.overrides;
}

}  // namespace

std::optional<std::string> TrimmedMachineId(std::string id) {
  const char* blanks = " \t\r\n\v\f";
  const auto first = id.find_first_not_of(blanks);
  if (first == std::string::npos) return std::nullopt;
  const auto last = id.find_last_not_of(blanks);
  return id.substr(first, last - first + 1);
}

std::optional<std::string> ReadMachineIdFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return TrimmedMachineId(text.str());
}

}  // namespace detail

std::optional<std::string> MachineId() {
  const auto sources = detail::TestSources();
  if (sources.empty()) return detail::SystemMachineId();
  for (const auto& path : sources) {
    if (auto id = detail::ReadMachineIdFile(path)) return id;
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
