#include "outbox/outbox_record.h"

#include "outbox/ready_index.h"
#include "platform/spool_files.h"

namespace quenvira::detail {

std::size_t OutboxRecord::AddRefused(std::vector<RefusedEvent> events) {
  for (auto& event : events)
    Refused.push_back(std::move(event));
  if (Refused.size() <= MaxRefused) return 0;
  const std::size_t dropped = Refused.size() - MaxRefused;
  Refused.erase(Refused.begin(), Refused.begin() + static_cast<std::ptrdiff_t>(dropped));
  RefusedDropped = SaturatingAdd(RefusedDropped, static_cast<std::int64_t>(dropped));
  return dropped;
}

OutboxRecord OutboxRecord::Load(const std::filesystem::path& file) {
  try {
    auto read = platform::ReadFileUpTo(file, MaxFileBytes);
    if (read.Result != platform::BoundedRead::Outcome::Read) return {};
    auto record = SdkJson::Deserialize<OutboxRecord>(read.Bytes);
    if (!record) return {};
    if (record->RefusedDropped < 0) record->RefusedDropped = 0;
    record->AddRefused({});
    return std::move(*record);
  } catch (...) {
    return {};
  }
}

void OutboxRecord::Save(const std::filesystem::path& file) {
  std::string text = SdkJson::Serialize(*this);
  while (text.size() > MaxFileBytes && !Refused.empty()) {
    const std::size_t dropped = (Refused.size() + 1) / 2;
    Refused.erase(Refused.begin(), Refused.begin() + static_cast<std::ptrdiff_t>(dropped));
    RefusedDropped = SaturatingAdd(RefusedDropped, static_cast<std::int64_t>(dropped));
    text = SdkJson::Serialize(*this);
  }
  // Only the sender writes this file, so one temporary name per process is enough.
  auto temp = file;
  temp += "." + std::to_string(platform::ProcessId()) + ".part";
  platform::RemoveFile(temp);
  platform::WriteNewFileFlushed(temp, text);
  platform::RenameReplacing(temp, file);
}

}  // namespace quenvira::detail
