#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "outbox/batch_name.h"
#include "outbox/ready_index.h"
#include "platform/spool_files.h"

namespace quenvira::detail {

// An enqueue that would take the outbox past its bound; nothing of it was written.
class OutboxFullError : public std::runtime_error {
 public:
  explicit OutboxFullError(std::int64_t bound);
  std::int64_t Bound() const { return bound_; }

 private:
  std::int64_t bound_;
};

// The body of one usage request, ready to be sent as it is, with the number of its events.
struct PreparedBatch {
  std::string Body;
  std::int64_t Events = 0;
};

// The ready batches: how many, their totals, and the oldest (the next to send).
struct OutboxListing {
  std::int64_t Batches = 0;
  std::int64_t Events = 0;
  std::int64_t Bytes = 0;
  std::optional<PendingBatch> Oldest;
};

// Batches set aside as damaged: never sent, kept for the user.
struct DamagedBatches {
  static constexpr std::size_t MaxNamed = 100;
  std::int64_t Count = 0;
  std::vector<std::string> Names;  // the first MaxNamed, by name (so oldest first)
};

// The spool of one outbox folder.
// - ready/ holds whole batch files; a batch is written under a temporary name, flushed and
//   renamed into ready/, so it is either whole or absent.
// - Every change to ready/ (an enqueue, a removal, a batch set aside) is made under enqueue.lock,
//   which also counts the changes; every reader looks under it. So the bound holds across
//   processes, any temporary found under the lock was left by a crash, and nobody ever sees part
//   of an enqueue: one enqueue is all or nothing.
// - A batch whose content disagrees with its name, that cannot be read, or whose name is out of
//   range is moved to damaged/ and never sent.
// - Nothing is created before the first enqueue.
class OutboxStore {
 public:
  explicit OutboxStore(std::filesystem::path folder);

  const std::filesystem::path& Folder() const { return folder_; }
  // Creates nothing; empty when the folder does not exist. Costs a listing only when another
  // process (or a hand) changed ready/ since this process last looked.
  OutboxListing List() const;
  // Writes all batches or none: past `maxBytes` of pending batches (OutboxFullError) and on any
  // failure (thrown) nothing of the call stays in ready/. Returns the listing after the write.
  OutboxListing Enqueue(const std::vector<PreparedBatch>& batches, std::int64_t maxBytes);
  // None when the batch has gone meanwhile, or when it was damaged: then it has been set aside
  // and `damage` (when given) says why.
  std::optional<std::string> Read(const PendingBatch& batch, std::string* damage = nullptr);
  void Remove(const PendingBatch& batch);
  // Replaces a batch with `rest`, the part of it still to be sent, in its place in the order; one
  // change under the enqueue lock. The new file is whole in ready/ before the old one goes: after
  // a crash in between both are there and the service counts the repeated events once by their
  // ids.
  PendingBatch Replace(const PendingBatch& batch, const PreparedBatch& rest);
  // Moves a batch to damaged/; it is never sent. When even that fails, this process skips it.
  void SetAside(const PendingBatch& batch);
  DamagedBatches Damaged() const;
  // The lock of the one sender of this outbox across processes; none when another holds it.
  // Never creates the folder.
  std::unique_ptr<platform::FileLock> TrySenderLock() const;
  // For a new sender: removes temporaries left by a crash (batches, and status records of a
  // sender that was killed); takes the enqueue lock. No effect without the folder.
  void CleanTemporaries();

  std::filesystem::path StatusFile() const { return folder_ / "status.json"; }

 private:
  std::filesystem::path ReadyFolder() const { return folder_ / "ready"; }
  std::filesystem::path DamagedFolder() const { return folder_ / "damaged"; }
  std::unique_ptr<platform::FileLock> LockEnqueue() const;
  void RemoveTemporariesLocked(bool statusRecords);
  // Brings the index up to date; the caller holds the enqueue lock and guard_.
  void RefreshLocked(platform::FileLock& lock) const;
  // Counts one change of this process; the index stays current.
  void CommitLocked(platform::FileLock& lock);
  void SetAsideLocked(const std::string& fileName);
  OutboxListing ListingLocked() const;

  std::filesystem::path folder_;
  mutable std::mutex guard_;
  mutable ReadyIndex index_;
  std::vector<std::string> skipped_;  // damaged batches that could not be moved
};

// Tests: called before each step of an enqueue that makes its batches visible ("rename" with the
// batch's index, then "flush" with 0); it may throw, standing for the system refusing that step.
using SpoolFaultHook = std::function<void(std::string_view step, std::size_t index)>;
// An empty function removes the hook.
void SetSpoolFaultForTesting(SpoolFaultHook hook);

}  // namespace quenvira::detail
