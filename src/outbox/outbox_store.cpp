#include "outbox/outbox_store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "outbox/outbox_folder.h"

namespace quenvira::detail {
namespace {

constexpr std::string_view kTemporaryPrefix = "tmp-";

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
  last = std::max<std::int64_t>(now, last + 1);
  return last;
}

std::string TemporaryName(std::uint32_t sequence) {
  BatchName name;
  name.ProcessId = platform::ProcessId();
  name.Sequence = sequence;
  return std::string(kTemporaryPrefix) + name.Format() + ".part";
}

}  // namespace

OutboxFullError::OutboxFullError(std::int64_t bound)
    : std::runtime_error("The outbox is full: its pending batches may take at most " +
                         std::to_string(bound) +
                         " bytes on disk. Nothing of these events was queued; keep them and "
                         "enqueue them again once the outbox has drained."),
      bound_(bound) {}

OutboxStore::OutboxStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

OutboxListing OutboxStore::List() const {
  OutboxListing listing;
  for (auto& entry : platform::ListFolder(ReadyFolder())) {
    if (!entry.RegularFile) continue;
    auto name = BatchName::Parse(entry.Name);
    if (!name) continue;
    listing.Events += name->Events;
    listing.Bytes += name->Bytes;
    listing.Batches.push_back({std::move(entry.Name), *name});
  }
  std::sort(listing.Batches.begin(), listing.Batches.end(),
            [](const PendingBatch& a, const PendingBatch& b) { return a.FileName < b.FileName; });
  return listing;
}

OutboxListing OutboxStore::Enqueue(const std::vector<PreparedBatch>& batches,
                                   std::int64_t maxBytes) {
  OutboxFolder::Create(folder_);
  platform::CreatePrivateFolderBelow(folder_, "ready");
  const auto lock = platform::LockFile(folder_ / "enqueue.lock", true);
  RemoveTemporariesLocked();

  OutboxListing listing = List();
  std::int64_t newBytes = 0;
  for (const auto& batch : batches)
    newBytes += static_cast<std::int64_t>(batch.Body.size());
  if (listing.Bytes + newBytes > maxBytes) throw OutboxFullError(maxBytes);

  // Every batch is whole on disk before the first becomes visible to a sender.
  std::vector<std::pair<std::filesystem::path, BatchName>> written;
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
  std::size_t renamed = 0;
  try {
    for (auto& [temp, name] : written) {
      name.CreatedMicros = NextCreatedMicros();
      const std::string fileName = name.Format();
      platform::RenameReplacing(temp, ReadyFolder() / fileName);
      listing.Batches.push_back({fileName, name});
      listing.Events += name.Events;
      listing.Bytes += name.Bytes;
      ++renamed;
    }
  } catch (...) {
    for (std::size_t i = renamed; i < written.size(); ++i)
      platform::RemoveFile(written[i].first);
    throw;
  }
  platform::FlushFolder(ReadyFolder());
  return listing;
}

std::optional<std::string> OutboxStore::Read(const PendingBatch& batch) const {
  return platform::ReadWholeFile(ReadyFolder() / batch.FileName);
}

void OutboxStore::Remove(const PendingBatch& batch) {
  // Not flushed: should the removal be lost in a crash, the batch is sent again and the service
  // counts its events once by their ids.
  platform::RemoveFile(ReadyFolder() / batch.FileName);
}

PendingBatch OutboxStore::Replace(const PendingBatch& batch, const PreparedBatch& rest) {
  BatchName name = batch.Name;  // the same time, process and sequence keep its place
  name.Events = rest.Events;
  name.Bytes = static_cast<std::int64_t>(rest.Body.size());
  PendingBatch replaced{name.Format(), name};
  if (replaced.FileName == batch.FileName) return batch;  // nothing left the batch
  {
    // Under the enqueue lock, which treats any temporary it finds as a crash's.
    const auto lock = platform::LockFile(folder_ / "enqueue.lock", true);
    const auto temp = folder_ / TemporaryName(++g_sequence);
    platform::WriteNewFileFlushed(temp, rest.Body);
    try {
      platform::RenameReplacing(temp, ReadyFolder() / replaced.FileName);
    } catch (...) {
      platform::RemoveFile(temp);
      throw;
    }
  }
  platform::FlushFolder(ReadyFolder());
  Remove(batch);
  return replaced;
}

std::unique_ptr<platform::FileLock> OutboxStore::TrySenderLock() const {
  if (!platform::IsFolder(folder_)) return nullptr;
  return platform::LockFile(folder_ / "sender.lock", false);
}

void OutboxStore::CleanTemporaries() {
  if (!platform::IsFolder(folder_)) return;
  const auto lock = platform::LockFile(folder_ / "enqueue.lock", true);
  RemoveTemporariesLocked();
}

void OutboxStore::RemoveTemporariesLocked() {
  for (const auto& entry : platform::ListFolder(folder_))
    if (entry.RegularFile && entry.Name.starts_with(kTemporaryPrefix))
      platform::RemoveFile(folder_ / entry.Name);
}

}  // namespace quenvira::detail
