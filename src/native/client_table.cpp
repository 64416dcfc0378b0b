#include "native/client_table.h"

#include <mutex>

namespace quenvira::detail {

ClientTable& ClientTable::Shared() {
  static ClientTable* table = new ClientTable();  // clients live until the process ends
  return *table;
}

void ClientTable::Add(std::int64_t handle, std::shared_ptr<LicenseClient> client) {
  std::unique_lock guard(lock_);
  clients_[handle] = std::move(client);
}

std::shared_ptr<LicenseClient> ClientTable::Find(std::int64_t handle) const {
  std::shared_lock guard(lock_);
  auto it = clients_.find(handle);
  return it == clients_.end() ? nullptr : it->second;
}

std::shared_ptr<LicenseClient> ClientTable::Remove(std::int64_t handle) {
  std::shared_ptr<LicenseClient> removed;
  {
    std::unique_lock guard(lock_);
    auto it = clients_.find(handle);
    if (it == clients_.end()) return nullptr;
    removed = std::move(it->second);
    clients_.erase(it);
  }
  return removed;
}

void ClientTable::ResetForTesting() {
  std::unordered_map<std::int64_t, std::shared_ptr<LicenseClient>> removed;
  {
    std::unique_lock guard(lock_);
    removed.swap(clients_);
    counter_ = 0;
  }
  // The clients are released outside the lock.
}

}  // namespace quenvira::detail
