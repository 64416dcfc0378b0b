#include "outbox/outbox_record.h"

#include "platform/spool_files.h"

namespace quenvira::detail {

std::size_t OutboxRecord::AddRefused(std::vector<RefusedEvent> events) {
  for (auto& event : events)
    Refused.push_back(std::move(event));
  if (Refused.size() <= MaxRefused) return 0;
  const std::size_t dropped = Refused.size() - MaxRefused;
  Refused.erase(Refused.begin(), Refused.begin() + static_cast<std::ptrdiff_t>(dropped));
  RefusedDropped += static_cast<std::int64_t>(dropped);
  return dropped;
}

OutboxRecord OutboxRecord::Load(const std::filesystem::path& file) {
  try {
    const auto text = platform::ReadWholeFile(file);
    if (!text) return {};
    auto record = SdkJson::Deserialize<OutboxRecord>(*text);
    return record ? std::move(*record) : OutboxRecord{};
  } catch (...) {
    return {};
  }
}

void OutboxRecord::Save(const std::filesystem::path& file) const {
  // Only the sender writes this file, so one temporary name per process is enough.
  auto temp = file;
  temp += "." + std::to_string(platform::ProcessId()) + ".part";
  platform::RemoveFile(temp);
  platform::WriteNewFileFlushed(temp, SdkJson::Serialize(*this));
  platform::RenameReplacing(temp, file);
}

}  // namespace quenvira::detail
