#include "outbox/outbox_folder.h"

#include <stdexcept>

#include "platform/digest.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/spool_files.h"

namespace quenvira::detail {

std::optional<std::filesystem::path> OutboxFolder::Root() {
  auto data = platform::LocalAppDataFolder();
  if (!data) return std::nullopt;
  return *data / "Quenvira" / "outbox";
}

std::string OutboxFolder::Name(std::string_view endpoint, std::string_view accountKey) {
  // Length-prefixed, so no pair of texts can run together into another pair.
  std::string input = std::to_string(endpoint.size());
  input += ':';
  input += endpoint;
  input += '\n';
  input += accountKey;
  return platform::Sha256Hex(input);
}

std::optional<std::filesystem::path> OutboxFolder::For(std::string_view endpoint,
                                                       std::string_view accountKey) {
  auto root = Root();
  if (!root) return std::nullopt;
  return *root / Name(endpoint, accountKey);
}

void OutboxFolder::Create(const std::filesystem::path& folder) {
  auto data = platform::LocalAppDataFolder();
  if (!data) throw std::runtime_error("The system names no per-user application-data folder.");
  // The data root itself may be a link the user made; from Quenvira down no link is followed.
  if (!platform::IsFolder(*data)) platform::CreatePrivateFolders(*data);
  platform::CreatePrivateFolderBelow(*data, folder.lexically_relative(*data));
}

}  // namespace quenvira::detail
