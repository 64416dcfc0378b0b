#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "outbox/batch_name.h"
#include "platform/spool_files.h"

namespace quenvira::detail {

struct PendingBatch {
  std::string FileName;
  BatchName Name;
};

// This process's picture of ready/, so that a send or an enqueue costs the same with ten or
// 200,000 batches pending. It is current while the folder's marker (the change count every
// writer bumps under the enqueue lock, and the folder's change stamp for any other writer) is
// the one it was made at; otherwise it is rebuilt from a listing.
class ReadyIndex {
 public:
  struct Marker {
    std::uint64_t Changes = 0;
    std::optional<std::int64_t> Stamp;
    bool operator==(const Marker&) const = default;
  };

  bool IsCurrent(const Marker& marker) const { return marker_ && *marker_ == marker; }
  void Forget() { marker_.reset(); }
  // From a listing of ready/: batches by name, and names of the batch form that do not parse.
  void Rebuild(const std::vector<platform::FolderEntry>& entries, const Marker& marker);
  void SetMarker(const Marker& marker) { marker_ = marker; }

  void Add(const PendingBatch& batch);
  void Erase(const std::string& fileName);

  std::optional<PendingBatch> Oldest() const;
  std::int64_t Batches() const { return static_cast<std::int64_t>(batches_.size()); }
  std::int64_t Events() const { return events_; }
  std::int64_t Bytes() const { return bytes_; }
  // Files in ready/ named like batches whose numbers are out of range.
  const std::vector<std::string>& BadNames() const { return badNames_; }
  void ClearBadNames() { badNames_.clear(); }

 private:
  std::map<std::string, BatchName> batches_;  // names sort by age
  std::int64_t events_ = 0;
  std::int64_t bytes_ = 0;
  std::vector<std::string> badNames_;
  std::optional<Marker> marker_;
};

// a + b, held at the largest value instead of overflowing.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);

}  // namespace quenvira::detail
