#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace quenvira {
class LicenseClient;
}

namespace quenvira::detail {

// The live clients of the C interface by handle. No lock is held while a client is built, used or
// disposed of: the table only stores and hands out references.
//
// A call borrows its client (ClientTable::Call) without writing anything another thread writes:
// each thread keeps the client it found last with the table's version, and announces its calls on
// a slot of its own. A client taken out of the table is released only once every call that may
// have found it has ended. Threads beyond the slots' number borrow a reference instead.
class ClientTable {
 public:
  static ClientTable& Shared();

  // 1, 2, 3, ... never reused within the process.
  std::int64_t NextHandle() { return ++counter_; }
  void Add(std::int64_t handle, std::shared_ptr<LicenseClient> client);
  std::shared_ptr<LicenseClient> Find(std::int64_t handle) const;
  // The client leaves the table; what is returned is its last reference but for the calls that
  // still use it, which keep it until they end.
  std::shared_ptr<LicenseClient> Remove(std::int64_t handle);
  // For tests: no clients and handles from 1 again, as in a fresh process.
  void ResetForTesting();

  // The client of one call, for as long as the call lives; null for an unknown handle.
  class Call {
   public:
    Call(ClientTable& table, std::int64_t handle);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    LicenseClient* Client() const { return client_; }

   private:
    ClientTable& table_;
    std::size_t slot_;
    LicenseClient* client_ = nullptr;
    std::shared_ptr<LicenseClient> held_;  // for threads without a slot
  };

 private:
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kNoSlot = kSlots;
  struct alignas(64) CallSlot {
    std::atomic<std::uint64_t> Entered{0};
    std::atomic<std::uint64_t> Left{0};
  };
  struct Retired {
    std::shared_ptr<LicenseClient> Client;
    std::vector<std::uint64_t> Entered;  // each slot's calls begun when it left the table
  };
  // Releases the retired clients no call can still use; without `wait`, only when no other
  // thread is at it, so that the end of a call never sleeps on the lock.
  void Reclaim(bool wait);
  // Bumps the version: every thread's kept client is looked up again.
  void Changed() { version_.fetch_add(1, std::memory_order_seq_cst); }

  std::atomic<std::int64_t> counter_{0};
  mutable std::shared_mutex lock_;
  std::unordered_map<std::int64_t, std::shared_ptr<LicenseClient>> clients_;
  std::atomic<std::uint64_t> version_{1};
  std::array<CallSlot, kSlots> slots_{};
  std::mutex retiredLock_;
  std::vector<Retired> retired_;
  std::atomic<bool> anyRetired_{false};
};

}  // namespace quenvira::detail
