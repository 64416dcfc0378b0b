#include "native/client_table.h"

#include "core/thread_slot.h"

namespace quenvira::detail {
namespace {

// The client this thread found last, and the table version it found it at. Trivially
// destructible: a thread's end runs no destructor.
struct KeptClient {
  std::uint64_t Version = 0;
  std::int64_t Handle = 0;
  LicenseClient* Client = nullptr;
};
thread_local KeptClient t_kept;

}  // namespace

ClientTable& ClientTable::Shared() {
  static ClientTable* table = new ClientTable();  // clients live until the process ends
  return *table;
}

void ClientTable::Add(std::int64_t handle, std::shared_ptr<LicenseClient> client) {
  std::unique_lock guard(lock_);
  clients_[handle] = std::move(client);
  Changed();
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
    Changed();
  }
  // A call that begins from now on sees the new version and does not find the client; the calls
  // begun so far are counted now, and the client is kept until each of them has ended.
  Retired retired{removed, std::vector<std::uint64_t>(kSlots)};
  for (std::size_t i = 0; i < kSlots; ++i)
    retired.Entered[i] = slots_[i].Entered.load(std::memory_order_seq_cst);
  {
    std::lock_guard guard(retiredLock_);
    retired_.push_back(std::move(retired));
    anyRetired_.store(true, std::memory_order_seq_cst);
  }
  Reclaim(true);
  return removed;
}

void ClientTable::Reclaim(bool wait) {
  std::vector<Retired> released;
  {
    std::unique_lock guard(retiredLock_, std::defer_lock);
    if (wait)
      guard.lock();
    else if (!guard.try_lock())
      return;  // another thread is at it
    std::erase_if(retired_, [&](Retired& item) {
      for (std::size_t i = 0; i < kSlots; ++i)
        if (slots_[i].Left.load(std::memory_order_seq_cst) < item.Entered[i]) return false;
      released.push_back(std::move(item));
      return true;
    });
    anyRetired_.store(!retired_.empty(), std::memory_order_seq_cst);
  }
  // The clients are released outside the lock.
}

void ClientTable::ResetForTesting() {
  std::unordered_map<std::int64_t, std::shared_ptr<LicenseClient>> removed;
  {
    std::unique_lock guard(lock_);
    for (auto& [handle, client] : clients_) {
      (void)handle;
      std::lock_guard retiring(retiredLock_);
      Retired retired{client, std::vector<std::uint64_t>(kSlots)};
      for (std::size_t i = 0; i < kSlots; ++i)
        retired.Entered[i] = slots_[i].Entered.load(std::memory_order_seq_cst);
      retired_.push_back(std::move(retired));
      anyRetired_.store(true, std::memory_order_seq_cst);
    }
    removed.swap(clients_);
    counter_ = 0;
    Changed();
  }
  Reclaim(true);
  // The clients are released outside the lock.
}

ClientTable::Call::Call(ClientTable& table, std::int64_t handle)
    : table_(table), slot_(ThreadSlot()) {
  if (slot_ >= kSlots) {
    slot_ = kNoSlot;
    held_ = table.Find(handle);
    client_ = held_.get();
    return;
  }
  // Announced before the version is read, so that a removal that this call does not see as a
  // new version counts this call among those it waits for.
  table.slots_[slot_].Entered.fetch_add(1, std::memory_order_seq_cst);
  const std::uint64_t version = table.version_.load(std::memory_order_seq_cst);
  if (t_kept.Version == version && t_kept.Handle == handle) {
    client_ = t_kept.Client;
    return;
  }
  {
    std::shared_lock guard(table.lock_);
    auto it = table.clients_.find(handle);
    client_ = it == table.clients_.end() ? nullptr : it->second.get();
  }
  t_kept = {version, handle, client_};
}

ClientTable::Call::~Call() {
  if (slot_ == kNoSlot) return;
  table_.slots_[slot_].Left.fetch_add(1, std::memory_order_seq_cst);
  if (table_.anyRetired_.load(std::memory_order_relaxed)) table_.Reclaim(false);
}

}  // namespace quenvira::detail
