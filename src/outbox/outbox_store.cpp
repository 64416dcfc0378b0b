/*
 * Keeps a folder of batch files as a queue shared by several processes, with an in-memory index of
 * ready/ so that a look rarely needs a listing. Operations that change ready/ share one course:
 * take the enqueue file lock, then guard_, refresh the index, change files, mirror the change in
 * the index, and commit a new change count. The refresh must come first, because the commit
 * declares the index current for everything up to that count. File bodies are read without the
 * lock, and a batch that fails its checks is then moved aside under it.
 */
#include "outbox/outbox_store.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "outbox/batch_content.h"
#include "outbox/outbox_folder.h"

namespace quenvira::detail {
namespace {

namespace fs = std::filesystem;
using platform::BoundedRead;

constexpr std::string_view kTemporaryPrefix = "tmp-";
// The closing dot matters: "status.json.42.part" matches this prefix and kPartSuffix, while the
// finished "status.json" does not and so survives the clean-up.
constexpr std::string_view kStatusPrefix = "status.json.";
constexpr std::string_view kPartSuffix = ".part";
// The change count in enqueue.lock: 20 decimal digits.
constexpr std::size_t kChangesWidth = 20;

// Shared by all stores of the process and raised before each use. With the process id it keeps
// names of simultaneously running processes, and of two batches of one call, apart.
std::atomic<std::uint32_t> g_sequence{0};

// Microseconds since 1970 that never go back within this process, so its own batches keep
// their order even when the clock is set back.
std::int64_t NextCreatedMicros() {
  static std::mutex lock;
  static std::int64_t last = 0;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::lock_guard guard(lock);
  // Strictly increasing, even for two calls in the same microsecond: with last at 1000 and a clock
  // reading of 900 or 1000 the result is 1001, and with a reading of 1500 it is 1500.
  last = std::max<std::int64_t>(now, last + 1);
  return last;
}

// Only process id and sequence are filled in, as the final time is not set until the rename. The
// prefix is what lets RemoveTemporariesLocked recognise a leftover.
std::string TemporaryName(std::uint32_t sequence) {
  BatchName name;
  name.ProcessId = platform::ProcessId();
  name.Sequence = sequence;
  return std::string(kTemporaryPrefix) + name.Format() + std::string(kPartSuffix);
}

// None when the lock file holds no count of ours (new, or written by an older library).
std::optional<std::uint64_t> ReadChanges(platform::FileLock& lock) {
  // One character more than the count is asked for, so longer content fails the size test instead
  // of being cut to a plausible number. Twenty digits can also exceed 64 bits; from_chars then
  // reports an error and the answer is none.
  const std::string text = lock.ReadContent(kChangesWidth + 1);
  std::uint64_t changes = 0;
  if (text.size() != kChangesWidth) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), changes);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return changes;
}

// The zero padding is what ReadChanges relies on: 7 is written as nineteen zeros and a 7. Twenty
// digits hold the largest 64-bit value, and the extra byte of the buffer takes the terminator,
// which is not written to the file.
void WriteChanges(platform::FileLock& lock, std::uint64_t changes) {
  char text[kChangesWidth + 1];
  std::snprintf(text, sizeof text, "%020llu", static_cast<unsigned long long>(changes));
  lock.WriteContent(std::string_view(text, kChangesWidth));
}

std::mutex g_faultLock;
SpoolFaultHook& FaultHook() {
  static auto* hook = new SpoolFaultHook();  // lives until the process ends
  return *hook;
}

void StepHook(std::string_view step, std::size_t index) {
  // Copied under the lock but called outside it, so a hook may throw or call
  // SetSpoolFaultForTesting without blocking on g_faultLock.
  SpoolFaultHook hook;
  {
    std::lock_guard guard(g_faultLock);
    hook = FaultHook();
  }
  if (hook) hook(step, index);
}

}  // namespace

void SetSpoolFaultForTesting(SpoolFaultHook hook) {
  std::lock_guard guard(g_faultLock);
  FaultHook() = std::move(hook);
}

OutboxFullError::OutboxFullError(std::int64_t bound)
    : std::runtime_error("The outbox is full: its pending batches may take at most " +
                         std::to_string(bound) +
                         " bytes on disk. Nothing of these events was queued; keep them and "
                         "enqueue them again once the outbox has drained."),
      bound_(bound) {}

OutboxStore::OutboxStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

// The file lock is always taken before guard_, and a new method must keep that order to avoid a
// deadlock between threads. Callers use the result without a null check, unlike that of
// TrySenderLock.
std::unique_ptr<platform::FileLock> OutboxStore::LockEnqueue() const {
  return platform::LockFile(folder_ / "enqueue.lock", true);
}

void OutboxStore::RefreshLocked(platform::FileLock& lock) const {
  ReadyIndex::Marker marker;
  if (const auto changes = ReadChanges(lock)) {
    marker.Changes = *changes;
  } else {
    WriteChanges(lock, 0);  // a spool of an older library: counted from here on
  }
  // The count reveals changes committed through this class by other processes; the folder's stamp
  // is there for changes that bypass it, such as a file moved by hand. The index is reused only
  // when it is current for both.
  marker.Stamp = platform::FolderChangeStamp(ReadyFolder());
  if (index_.IsCurrent(marker)) return;
  // A fresh listing again contains the batches that could not be moved to damaged/, so they are
  // taken out after each rebuild. Otherwise the oldest of them would be offered for sending again
  // and again.
  index_.Rebuild(platform::ListFolder(ReadyFolder()), marker);
  for (const auto& name : skipped_)
    index_.Erase(name);
}

// Call it after the files and the index have both been changed: the stamp must be taken after the
// last change to ready/, or the next refresh would see this process's own work as foreign and list
// again.
void OutboxStore::CommitLocked(platform::FileLock& lock) {
  // Never throws: a count that cannot be written only costs the next look a listing.
  try {
    ReadyIndex::Marker marker;
    marker.Changes = ReadChanges(lock).value_or(0) + 1;
    WriteChanges(lock, marker.Changes);
    marker.Stamp = platform::FolderChangeStamp(ReadyFolder());
    index_.SetMarker(marker);
  } catch (...) {
    // With the marker in doubt the index may not be trusted, so it is dropped and rebuilt at the
    // next refresh.
    index_.Forget();
  }
}

OutboxListing OutboxStore::ListingLocked() const {
  OutboxListing listing;
  listing.Batches = index_.Batches();
  listing.Events = index_.Events();
  listing.Bytes = index_.Bytes();
  listing.Oldest = index_.Oldest();
  return listing;
}

OutboxListing OutboxStore::List() const {
  // Checked before locking, since the lock file lies inside the outbox folder and a mere look must
  // not create anything.
  if (!platform::IsFolder(ReadyFolder())) return {};
  const auto lock = LockEnqueue();
  std::lock_guard guard(guard_);
  RefreshLocked(*lock);
  return ListingLocked();
}

OutboxListing OutboxStore::Enqueue(const std::vector<PreparedBatch>& batches,
                                   std::int64_t maxBytes) {
  OutboxFolder::Create(folder_);
  platform::CreatePrivateFolderBelow(folder_, "ready");
  const auto lock = LockEnqueue();
  std::lock_guard guard(guard_);
  RemoveTemporariesLocked(false);
  RefreshLocked(*lock);
  // Names out of range are moved away before the bound is checked. One commit covers them all.
  if (!index_.BadNames().empty()) {
    for (const auto& name : index_.BadNames())
      SetAsideLocked(name);
    index_.ClearBadNames();
    CommitLocked(*lock);
  }

  std::int64_t newBytes = 0;
  for (const auto& batch : batches)
    newBytes = SaturatingAdd(newBytes, static_cast<std::int64_t>(batch.Body.size()));
  // Saturating sums stay at the maximum instead of wrapping to a small number that would pass. The
  // bound itself is allowed: with 900 bytes pending and a bound of 1000, 100 new bytes fit and 101
  // are refused.
  if (SaturatingAdd(index_.Bytes(), newBytes) > maxBytes) throw OutboxFullError(maxBytes);

  // Every batch is whole on disk before the first is renamed into ready/.
  std::vector<std::pair<fs::path, BatchName>> written;
  try {
    for (const auto& batch : batches) {
      BatchName name;
      name.ProcessId = platform::ProcessId();
      name.Sequence = ++g_sequence;
      name.Events = batch.Events;
      name.Bytes = static_cast<std::int64_t>(batch.Body.size());
      auto temp = folder_ / TemporaryName(name.Sequence);
      platform::WriteNewFileFlushed(temp, batch.Body);
      written.emplace_back(std::move(temp), name);
    }
  } catch (...) {
    for (const auto& [temp, name] : written)
      platform::RemoveFile(temp);
    throw;
  }

  // Nobody looks at ready/ before the lock is released, so a failure part way is undone before
  // anyone could send a batch of this call.
  std::size_t renamed = 0;
  // Entries below `renamed` lie in ready/, the others are still temporaries. If the second of
  // three renames fails, `renamed` is 1: batch 0 is removed from ready/ and the temporaries of 1
  // and 2 are deleted. Each entry has its own catch, so one failure does not keep the rest from
  // being undone.
  const auto undo = [&] {
    for (std::size_t i = 0; i < written.size(); ++i) {
      const auto& [temp, name] = written[i];
      try {
        if (i >= renamed) {
          platform::RemoveFile(temp);
          continue;
        }
        const fs::path placed = ReadyFolder() / name.Format();
        try {
          platform::RemoveFile(placed);
        } catch (const std::system_error&) {
          // Out of ready/ at least: a temporary is removed by the next enqueue.
          platform::RenameReplacing(placed, temp);
        }
      } catch (...) {
      }
    }
    CommitLocked(*lock);
  };
  try {
    for (auto& [temp, name] : written) {
      // Stored in `written` itself, not in a copy, because undo and the index rebuild the ready/
      // name from it.
      name.CreatedMicros = NextCreatedMicros();
      StepHook("rename", renamed);
      platform::RenameReplacing(temp, ReadyFolder() / name.Format());
      ++renamed;
    }
    StepHook("flush", 0);
    platform::FlushFolder(ReadyFolder());
  } catch (...) {
    undo();
    throw;
  }
  // The index learns of the batches only once the flush has succeeded, so undo has no entries to
  // take back.
  for (const auto& [temp, name] : written)
    index_.Add({name.Format(), name});
  CommitLocked(*lock);
  return ListingLocked();
}

// Must not be called with guard_ held, as SetAside takes it for a damaged batch. A batch that is
// merely gone leaves `damage` untouched, which lets the caller tell the two empty answers apart.
std::optional<std::string> OutboxStore::Read(const PendingBatch& batch, std::string* damage) {
  BoundedRead read = platform::ReadFileUpTo(ReadyFolder() / batch.FileName,
                                            static_cast<std::uint64_t>(batch.Name.Bytes));
  std::string why;
  switch (read.Result) {
    case BoundedRead::Outcome::Missing:
      return std::nullopt;  // gone meanwhile
    case BoundedRead::Outcome::NotPlain:
      why = "it is no plain file";
      break;
    case BoundedRead::Outcome::TooLarge:
      why = "it holds " + std::to_string(read.Size) + " bytes where its name says " +
            std::to_string(batch.Name.Bytes);
      break;
    case BoundedRead::Outcome::Unreadable:
      why = "it cannot be read: " + read.Fault;
      break;
    case BoundedRead::Outcome::Read:
      // An empty reason means that the content passed.
      why = CheckBatchContent(read.Bytes, batch.Name.Events, batch.Name.Bytes);
      if (why.empty()) return std::move(read.Bytes);
      break;
  }
  SetAside(batch);
  if (damage) *damage = batch.FileName + ": " + why;
  return std::nullopt;
}

// If the file cannot be removed, the exception leaves before the index and the count change, so
// the batch remains pending.
void OutboxStore::Remove(const PendingBatch& batch) {
  const auto lock = LockEnqueue();
  std::lock_guard guard(guard_);
  RefreshLocked(*lock);
  // Not flushed: should the removal be lost in a crash, the batch is sent again and the service
  // counts its events once by their ids.
  platform::RemoveFile(ReadyFolder() / batch.FileName);
  index_.Erase(batch.FileName);
  CommitLocked(*lock);
}

void OutboxStore::SetAside(const PendingBatch& batch) {
  const auto lock = LockEnqueue();
  std::lock_guard guard(guard_);
  RefreshLocked(*lock);
  SetAsideLocked(batch.FileName);
  CommitLocked(*lock);
}

void OutboxStore::SetAsideLocked(const std::string& fileName) {
  // Erased before the move is tried, so the batch is no longer offered even if the move fails. The
  // caller commits.
  index_.Erase(fileName);
  try {
    platform::CreatePrivateFolderBelow(folder_, "damaged");
    // A name already there (put back by hand and damaged again) is kept beside, not replaced.
    fs::path target = DamagedFolder() / fileName;
    // The status of the name itself is asked for, so a dangling link counts as taken too. With "a"
    // and "a.1" present, the file becomes "a.2".
    std::error_code error;
    for (int n = 1; fs::exists(fs::symlink_status(target, error)); ++n)
      target = DamagedFolder() / (fileName + "." + std::to_string(n));
    platform::RenameReplacing(ReadyFolder() / fileName, target);
  } catch (const std::system_error&) {
    // Where ready/ cannot be changed the batch stays, unsent, and later ones go on.
    if (std::find(skipped_.begin(), skipped_.end(), fileName) == skipped_.end())
      skipped_.push_back(fileName);
  }
}

DamagedBatches OutboxStore::Damaged() const {
  std::vector<std::string> names;
  for (auto& entry : platform::ListFolder(DamagedFolder()))
    if (entry.RegularFile) names.push_back(std::move(entry.Name));
  {
    std::lock_guard guard(guard_);
    for (const auto* more : {&index_.BadNames(), &skipped_})
      names.insert(names.end(), more->begin(), more->end());
  }
  // Sorted before the cut, and counted before it: 130 names give a Count of 130 and the first 100
  // Names.
  std::sort(names.begin(), names.end());
  DamagedBatches damaged;
  damaged.Count = static_cast<std::int64_t>(names.size());
  if (names.size() > DamagedBatches::MaxNamed) names.resize(DamagedBatches::MaxNamed);
  damaged.Names = std::move(names);
  return damaged;
}

PendingBatch OutboxStore::Replace(const PendingBatch& batch, const PreparedBatch& rest) {
  BatchName name = batch.Name;  // the same time, process and sequence keep its place
  name.Events = rest.Events;
  name.Bytes = static_cast<std::int64_t>(rest.Body.size());
  // The event and byte numbers are part of the file name, so a changed remainder normally gets a
  // new name, and old and new can lie side by side for a moment.
  PendingBatch replaced{name.Format(), name};
  if (replaced.FileName == batch.FileName) return batch;  // nothing left the batch
  const auto lock = LockEnqueue();
  std::lock_guard guard(guard_);
  RefreshLocked(*lock);
  const auto temp = folder_ / TemporaryName(++g_sequence);
  platform::WriteNewFileFlushed(temp, rest.Body);
  // Until this rename succeeds ready/ is unchanged, so a failure only has to drop the temporary
  // and needs no commit.
  try {
    platform::RenameReplacing(temp, ReadyFolder() / replaced.FileName);
  } catch (...) {
    platform::RemoveFile(temp);
    throw;
  }
  index_.Add(replaced);
  try {
    platform::FlushFolder(ReadyFolder());
    platform::RemoveFile(ReadyFolder() / batch.FileName);
    index_.Erase(batch.FileName);
  } catch (...) {
    // The new file is already in ready/, so the change is counted although the call fails. The old
    // batch stays in the index, matching a file that could not be removed.
    CommitLocked(*lock);
    throw;
  }
  CommitLocked(*lock);
  return replaced;
}

std::unique_ptr<platform::FileLock> OutboxStore::TrySenderLock() const {
  if (!platform::IsFolder(folder_)) return nullptr;
  return platform::LockFile(folder_ / "sender.lock", false);
}

void OutboxStore::CleanTemporaries() {
  if (!platform::IsFolder(folder_)) return;
  // The enqueue lock keeps this from deleting the temporaries of an enqueue under way in another
  // process. guard_ is not needed, as the index is not touched.
  const auto lock = LockEnqueue();
  RemoveTemporariesLocked(true);
}

void OutboxStore::RemoveTemporariesLocked(bool statusRecords) {
  for (const auto& entry : platform::ListFolder(folder_)) {
    if (!entry.RegularFile) continue;
    const std::string_view name = entry.Name;
    // status.json.<pid>.part is written by the sender alone, so only a new sender removes them.
    if (name.starts_with(kTemporaryPrefix) ||
        (statusRecords && name.starts_with(kStatusPrefix) && name.ends_with(kPartSuffix)))
      platform::RemoveFile(folder_ / entry.Name);
  }
}

}  // namespace quenvira::detail
