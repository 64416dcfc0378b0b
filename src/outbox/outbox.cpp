#include "outbox/outbox.h"

#include <atomic>
#include <map>
#include <mutex>

#include "core/background_work.h"
#include "outbox/outbox_folder.h"
#include "usage/usage_report_manager.h"

namespace quenvira::detail {
namespace {

struct Registry {
  std::mutex lock;
  std::map<std::filesystem::path, std::shared_ptr<Outbox>> outboxes;
};

std::atomic<Registry*>& RegistrySlot() {
  static std::atomic<Registry*> slot{new Registry()};  // lives until the process ends
  return slot;
}

Registry& Outboxes() {
  return *RegistrySlot().load();
}

std::vector<std::shared_ptr<Outbox>> AllOutboxes() {
  std::lock_guard guard(Outboxes().lock);
  std::vector<std::shared_ptr<Outbox>> all;
  for (const auto& [folder, outbox] : Outboxes().outboxes)
    all.push_back(outbox);
  return all;
}

// The senders as background work: at exit the batch under way may finish within the grace, then
// the request is cancelled and the threads joined; a fork child starts with no sender.
class SenderActivity final : public BackgroundActivity {
 public:
  void RequestStop() override {
    for (const auto& outbox : AllOutboxes())
      outbox->Sender().RequestStopForExit();
  }
  void WaitIdle(Deadline until) override {
    for (const auto& outbox : AllOutboxes())
      outbox->Sender().WaitIdle(until);
  }
  void Join(Deadline until) override {
    for (const auto& outbox : AllOutboxes())
      outbox->Sender().Join(until);
  }
  void ForgetAfterFork() override {
    Registry& registry = Outboxes();
    // A lock held at the fork belongs to a thread that does not exist here: then the outboxes
    // are abandoned whole (their copies of the lock files stay open until the child ends).
    if (!registry.lock.try_lock()) {
      RegistrySlot().store(new Registry());
      return;
    }
    for (const auto& [folder, outbox] : registry.outboxes)
      outbox->Sender().ForgetAfterFork();
    registry.lock.unlock();
  }
};

SenderActivity& Activity() {
  static auto* activity = new SenderActivity();  // lives until the process ends
  return *activity;
}

DateTime FromUnixMicros(std::int64_t micros) {
  // Ticks of 1970-01-01 on the 0001-01-01 clock.
  constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;
  return DateTime{kUnixEpochTicks + micros * 10, DateTimeKind::Utc};
}

}  // namespace

BatchTooLargeError::BatchTooLargeError()
    : std::runtime_error("A batch of these events (up to " + std::to_string(kMaxBatchEvents) +
                         " of them) would take more than " + std::to_string(kMaxBatchBytes) +
                         " bytes; nothing was queued. Queue fewer or smaller events at a time.") {}

std::shared_ptr<Outbox> Outbox::For(const std::string& endpoint, const std::string& accountKey) {
  auto folder = OutboxFolder::For(endpoint, accountKey);
  if (!folder) return nullptr;
  // Registered before any sender can start, so that exit and fork reach every one.
  BackgroundWork::Register(Activity());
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
    // A larger file would be taken for a damaged one.
    if (static_cast<std::int64_t>(batches.back().Body.size()) > kMaxBatchBytes)
      throw BatchTooLargeError();
  }
  const auto listing = store_.Enqueue(batches, maxBytes);
  sender_.SetLogger(std::move(logger));
  sender_.Start();
  return listing.Events;
}

OutboxStatus Outbox::Status() const {
  OutboxStatus status;
  status.Pending = store_.List();
  status.Damaged = store_.Damaged();
  if (status.Pending.Oldest)
    status.OldestPendingAt = FromUnixMicros(status.Pending.Oldest->Name.CreatedMicros);
  status.Record = OutboxRecord::Load(store_.StatusFile());
  status.IsSender = sender_.IsSender();
  return status;
}

std::int64_t Outbox::Flush(std::chrono::milliseconds timeout, LoggerPtr logger) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (store_.List().Batches == 0) return 0;
  sender_.SetLogger(std::move(logger));
  sender_.SendNow();
  return sender_.WaitUntilEmpty(deadline);
}

void Outbox::StartIfPending(LoggerPtr logger) {
  if (store_.List().Batches == 0) return;
  sender_.SetLogger(std::move(logger));
  sender_.Start();
}

void StopOutboxSendersForTesting() {
  const auto all = AllOutboxes();
  {
    std::lock_guard guard(Outboxes().lock);
    Outboxes().outboxes.clear();
  }
  for (const auto& outbox : all)
    outbox->Sender().Stop();
}

}  // namespace quenvira::detail
