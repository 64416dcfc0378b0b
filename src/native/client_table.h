#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

namespace quenvira {
class LicenseClient;
}

namespace quenvira::detail {

// The live clients of the C interface by handle. No lock is held while a client is built, used or
// disposed of: the table only stores and hands out references.
class ClientTable {
 public:
  static ClientTable& Shared();

  // 1, 2, 3, ... never reused within the process.
  std::int64_t NextHandle() { return ++counter_; }
  void Add(std::int64_t handle, std::shared_ptr<LicenseClient> client);
  std::shared_ptr<LicenseClient> Find(std::int64_t handle) const;
  std::shared_ptr<LicenseClient> Remove(std::int64_t handle);
  // For tests: no clients and handles from 1 again, as in a fresh process.
  void ResetForTesting();

 private:
  std::atomic<std::int64_t> counter_{0};
  mutable std::shared_mutex lock_;
  std::unordered_map<std::int64_t, std::shared_ptr<LicenseClient>> clients_;
};

}  // namespace quenvira::detail
