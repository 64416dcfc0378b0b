#include "outbox/outbox.h"

#include <map>
#include <mutex>

#include "outbox/outbox_folder.h"
#include "usage/usage_report_manager.h"

namespace quenvira::detail {
namespace {

struct Registry {
  std::mutex lock;
  std::map<std::filesystem::path, std::shared_ptr<Outbox>> outboxes;
};

Registry& Outboxes() {
  static auto* registry = new Registry();  // lives until the process ends
  return *registry;
}

DateTime FromUnixMicros(std::int64_t micros) {
  // Ticks of 1970-01-01 on the 0001-01-01 clock.
  constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;
  return DateTime{kUnixEpochTicks + micros * 10, DateTimeKind::Utc};
}

}  // namespace

std::shared_ptr<Outbox> Outbox::For(const std::string& endpoint, const std::string& accountKey) {
  auto folder = OutboxFolder::For(endpoint, accountKey);
  if (!folder) return nullptr;
  auto& registry = Outboxes();
  std::lock_guard guard(registry.lock);
  auto& slot = registry.outboxes[*folder];
  if (!slot) slot = std::make_shared<Outbox>(*folder, endpoint, accountKey);
  return slot;
}

Outbox::Outbox(std::filesystem::path folder, std::string endpoint, std::string accountKey)
    : store_(std::move(folder)), sender_(store_, std::move(endpoint), std::move(accountKey)) {}

std::int64_t Outbox::Enqueue(const std::vector<UsageEvent>& events, std::int64_t maxBytes,
                             LoggerPtr logger) {
  std::vector<PreparedBatch> batches;
  for (std::size_t start = 0; start < events.size(); start += EventsPerBatch) {
    const auto first = events.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = events.begin() +
                      static_cast<std::ptrdiff_t>(std::min(events.size(), start + EventsPerBatch));
    const std::vector<UsageEvent> chunk(first, last);
    batches.push_back(
        {UsageReportManager::RequestBody(chunk), static_cast<std::int64_t>(chunk.size())});
  }
  const auto listing = store_.Enqueue(batches, maxBytes);
  sender_.SetLogger(std::move(logger));
  sender_.Start();
  return listing.Events;
}

OutboxStatus Outbox::Status() const {
  OutboxStatus status;
  status.Pending = store_.List();
  if (!status.Pending.Batches.empty())
    status.OldestPendingAt = FromUnixMicros(status.Pending.Batches.front().Name.CreatedMicros);
  status.Record = OutboxRecord::Load(store_.StatusFile());
  status.IsSender = sender_.IsSender();
  return status;
}

std::int64_t Outbox::Flush(std::chrono::milliseconds timeout, LoggerPtr logger) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (store_.List().Batches.empty()) return 0;
  sender_.SetLogger(std::move(logger));
  sender_.SendNow();
  return sender_.WaitUntilEmpty(deadline);
}

void Outbox::StartIfPending(LoggerPtr logger) {
  if (store_.List().Batches.empty()) return;
  sender_.SetLogger(std::move(logger));
  sender_.Start();
}

void StopOutboxSendersForTesting() {
  std::vector<std::shared_ptr<Outbox>> all;
  {
    std::lock_guard guard(Outboxes().lock);
    for (auto& [folder, outbox] : Outboxes().outboxes)
      all.push_back(outbox);
    Outboxes().outboxes.clear();
  }
  for (auto& outbox : all)
    outbox->Sender().Stop();
}

}  // namespace quenvira::detail
