/*
 * Keeps pending batches in a map ordered by file name, with running totals of events and bytes
 * beside it. Rebuild refills both from a listing through Add; Add and Erase then change map and
 * totals together, so reading a total needs no walk over the map.
 */
#include "outbox/ready_index.h"

#include <limits>

namespace quenvira::detail {

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Overflow needs two operands of the same sign, so the sign of b picks the limit: max + 1 stays
  // at max.
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return sum;
}

void ReadyIndex::Rebuild(const std::vector<platform::FolderEntry>& entries, const Marker& marker) {
  batches_.clear();
  badNames_.clear();
  events_ = 0;
  bytes_ = 0;
  for (const auto& entry : entries) {
    if (!entry.RegularFile) continue;
    if (auto name = BatchName::Parse(entry.Name))
      Add({entry.Name, *name});
    else if (BatchName::HasBatchForm(entry.Name))
      badNames_.push_back(entry.Name);
  }
  marker_ = marker;
}

void ReadyIndex::Add(const PendingBatch& batch) {
  // A name already present changes nothing, so its numbers are not counted twice.
  if (!batches_.emplace(batch.FileName, batch.Name).second) return;
  events_ = SaturatingAdd(events_, batch.Name.Events);
  bytes_ = SaturatingAdd(bytes_, batch.Name.Bytes);
}

void ReadyIndex::Erase(const std::string& fileName) {
  const auto it = batches_.find(fileName);
  if (it == batches_.end()) return;
  events_ = SaturatingAdd(events_, -it->second.Events);
  bytes_ = SaturatingAdd(bytes_, -it->second.Bytes);
  batches_.erase(it);
}

std::optional<PendingBatch> ReadyIndex::Oldest() const {
  if (batches_.empty()) return std::nullopt;
  return PendingBatch{batches_.begin()->first, batches_.begin()->second};
}

}  // namespace quenvira::detail
