#include "client/sdk_folders.h"

#include <mutex>
#include <system_error>

#include "core/guid.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace quenvira {
namespace {

struct FolderState {
  std::mutex lock;
  std::optional<std::filesystem::path> baseOverride;
  bool probed = false;
  bool writable = false;
};

FolderState& State() {
  static FolderState* state = new FolderState();  // lives until the process ends
  return *state;
}

std::filesystem::path WithTrailingSeparator(std::filesystem::path folder) {
  if (folder.has_filename()) folder += std::filesystem::path::preferred_separator;
  return folder;
}

// Creates the folder with its parents, each private to the user; false for the refusals that
// move on to the next candidate.
bool TryCreateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  try {
    platform::CreatePrivateFolders(folder);
    return true;
  } catch (const std::system_error& failure) {
    ec = failure.code();
  }
  using std::errc;
  const auto code = ec.default_error_condition();
  if (code == errc::permission_denied || code == errc::operation_not_permitted ||
      code == errc::read_only_file_system || code == errc::no_such_file_or_directory ||
      code == errc::not_a_directory || code == errc::file_exists ||
      code == errc::filename_too_long || code == errc::no_space_on_device ||
      code == errc::invalid_argument || code == errc::too_many_symbolic_link_levels)
    return false;
  throw std::filesystem::filesystem_error("create folder", folder, ec);
}

}  // namespace

std::filesystem::path SdkFolders::BaseFolder() {
  {
    std::lock_guard guard(State().lock);
    if (State().baseOverride) return WithTrailingSeparator(*State().baseOverride);
  }
  auto exe = platform::ExecutableFolder();
  return exe ? WithTrailingSeparator(*exe) : std::filesystem::path();
}

std::filesystem::path SdkFolders::UserFolder() {
  auto root = platform::LocalAppDataFolder();
  std::filesystem::path tail = std::filesystem::path("Quenvira") / "QuenviraApp";
  return root ? *root / tail : tail;
}

bool SdkFolders::CanCreateFileIn(const std::filesystem::path& folder) {
  auto name = ".quenvira-write-check-" + Guid::NewRandom().ToCompactString() + ".tmp";
  return platform::CreateAndDeleteExclusive(folder / name) == platform::ProbeOutcome::Created;
}

bool SdkFolders::AppFolderWritable() {
  auto base = BaseFolder();
  std::lock_guard guard(State().lock);
  if (!State().probed) {
    // A failure that propagates leaves the result uncomputed, so the next read probes again.
    State().writable = !base.empty() && CanCreateFileIn(base);
    State().probed = true;
  }
  return State().writable;
}

std::filesystem::path SdkFolders::WritableFolder() {
  return AppFolderWritable() ? BaseFolder() : UserFolder();
}

std::filesystem::path SdkFolders::LogsFolder() {
  for (const auto& candidate : {WritableFolder(), UserFolder()}) {
    auto logs = candidate / "Logs";
    if (TryCreateFolder(logs)) return logs;
  }
  // The last resort sits in the shared temporary folder: only below a folder of this user's own.
  // Without one the file log stays off (empty path) rather than write where others can reach.
  if (auto mine = platform::UserTempFolder()) return *mine / "Quenvira" / "Logs";
  return {};
}

namespace detail {

void SetBaseFolderForTesting(std::optional<std::filesystem::path> folder) {
  std::lock_guard guard(State().lock);
  State().baseOverride = std::move(folder);
}

void ResetFoldersForTesting() {
  std::lock_guard guard(State().lock);
  State().baseOverride.reset();
  State().probed = false;
  State().writable = false;
}

}  // namespace detail
}  // namespace quenvira
