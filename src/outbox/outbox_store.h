#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "outbox/batch_name.h"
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

struct PendingBatch {
  std::string FileName;
  BatchName Name;
};

// The ready batches, oldest first, with their totals.
struct OutboxListing {
  std::vector<PendingBatch> Batches;
  std::int64_t Events = 0;
  std::int64_t Bytes = 0;
};

// The spool of one outbox folder: ready/ holds whole batch files; a batch is written under a
// temporary name, flushed and renamed into ready/, so it is either whole or absent. Enqueues of
// all processes take enqueue.lock, so the bound holds across processes and any temporary found
// under that lock was left by a crash. Nothing is created before the first enqueue.
class OutboxStore {
 public:
  explicit OutboxStore(std::filesystem::path folder);

  const std::filesystem::path& Folder() const { return folder_; }
  // Creates nothing; empty when the folder does not exist.
  OutboxListing List() const;
  // Writes all batches or, past `maxBytes` of pending batches, none (OutboxFullError). Returns
  // the listing after the write. Other failures throw; batches already renamed into place stay.
  OutboxListing Enqueue(const std::vector<PreparedBatch>& batches, std::int64_t maxBytes);
  // None when the batch has gone meanwhile.
  std::optional<std::string> Read(const PendingBatch& batch) const;
  void Remove(const PendingBatch& batch);
  // Replaces a batch with `rest`, the part of it still to be sent, in its place in the order: the
  // new file is whole in ready/ before the old one goes. After a crash in between both are there
  // and the service counts the repeated events once by their ids.
  PendingBatch Replace(const PendingBatch& batch, const PreparedBatch& rest);
  // The lock of the one sender of this outbox across processes; none when another holds it.
  // Never creates the folder.
  std::unique_ptr<platform::FileLock> TrySenderLock() const;
  // Removes temporaries left by a crash; takes the enqueue lock. No effect without the folder.
  void CleanTemporaries();

  std::filesystem::path StatusFile() const { return folder_ / "status.json"; }

 private:
  std::filesystem::path ReadyFolder() const { return folder_ / "ready"; }
  void RemoveTemporariesLocked();

  std::filesystem::path folder_;
};

}  // namespace quenvira::detail
