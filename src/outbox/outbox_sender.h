#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/shared_holder.h"
#include "logging/license_logger.h"
#include "outbox/outbox_record.h"
#include "outbox/outbox_store.h"
#include "outbox/retry_schedule.h"
#include "outbox/sender_thread.h"

namespace quenvira::detail {

// The background sender of one outbox in this process. Of all processes, only the one holding
// the outbox's sender lock sends; the others stand by and look again now and then, so that the
// batches are sent on when the holder ends. The thread runs while batches are pending and ends
// (releasing the lock) when the outbox is empty.
class OutboxSender {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  OutboxSender(OutboxStore& store, std::string endpoint, std::string accountKey);
  ~OutboxSender();
  OutboxSender(const OutboxSender&) = delete;
  OutboxSender& operator=(const OutboxSender&) = delete;

  // The logger of the client that used the outbox last.
  void SetLogger(LoggerPtr logger);
  // Starts the thread, or has a running one look for new batches. No thread starts once the
  // process is exiting.
  void Start();
  // Like Start, and cuts a wait before a retry short: what is pending is sent now.
  void SendNow();
  // Waits until no batch is pending or the deadline passes; returns the pending events.
  std::int64_t WaitUntilEmpty(Deadline deadline);
  // Whether this process holds the sender lock now.
  bool IsSender() const;
  // Ends the thread and waits for it (tests); a later Start starts a new one.
  void Stop();

  // Process exit: take nothing new, let the batch under way finish until `until`, then cancel
  // and join (see core/background_work.h).
  void RequestStopForExit();
  void WaitIdle(Deadline until);
  void Join(Deadline until);
  // In a fork child: the parent's thread does not exist here and its locks may be held; start
  // afresh without touching them, closing only this process's copy of the lock file.
  void ForgetAfterFork();

 private:
  // Everything the thread shares, replaced whole in a fork child.
  struct Core {
    std::mutex lock;
    std::condition_variable_any wake;
    std::condition_variable progress;
    bool running = false;
    bool lookAgain = false;  // new batches may be there
    bool sendNow = false;    // a flush asked to skip the wait before a retry
    bool isSender = false;
    bool exiting = false;
    SharedHolder<ILicenseLogger> logger;

    // Used by the thread alone.
    std::unique_ptr<platform::FileLock> senderLock;
    OutboxRecord record;
    std::optional<RetrySchedule> schedule;
    std::optional<Deadline> nextAttempt;

    SenderThread thread;  // last: stopped before the members it uses go
  };

  void Run(Core& core, const std::stop_token& stop);
  // One pass of the loop; false when the thread should end.
  bool Step(Core& core, const std::stop_token& stop);
  void SendBatch(Core& core, const PendingBatch& batch, const std::stop_token& stop);
  void Wait(Core& core, std::chrono::milliseconds wait, bool retryWait,
            const std::stop_token& stop);
  void SaveRecord(Core& core);
  LoggerPtr CurrentLogger() const;
  Core& Current() const { return *core_.load(); }

  OutboxStore& store_;
  const std::string endpoint_;
  const std::string accountKey_;
  std::atomic<Core*> core_;
};

}  // namespace quenvira::detail
