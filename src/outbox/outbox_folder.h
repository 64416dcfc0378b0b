#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira::detail {

// Where the outbox of one service endpoint and account key lives:
// <per-user local application data>/Quenvira/outbox/<SHA-256 of endpoint and key, hex>/.
// Computing it creates nothing.
struct OutboxFolder {
  // <local application data>/Quenvira/outbox; none when the system names no such folder.
  static std::optional<std::filesystem::path> Root();
  // The folder's own name: events queued for one service are never sent to another.
  static std::string Name(std::string_view endpoint, std::string_view accountKey);
  // Root() / Name(); none without a root.
  static std::optional<std::filesystem::path> For(std::string_view endpoint,
                                                  std::string_view accountKey);
  // Creates the folder with its missing parents (Quenvira, outbox), each owner-only; refuses links.
  static void Create(const std::filesystem::path& folder);
};

}  // namespace quenvira::detail
