#pragma once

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
  OutboxSender(OutboxStore& store, std::string endpoint, std::string accountKey);
  ~OutboxSender();
  OutboxSender(const OutboxSender&) = delete;
  OutboxSender& operator=(const OutboxSender&) = delete;

  // The logger of the client that used the outbox last.
  void SetLogger(LoggerPtr logger);
  // Starts the thread, or has a running one look for new batches.
  void Start();
  // Like Start, and cuts a wait before a retry short: what is pending is sent now.
  void SendNow();
  // Waits until no batch is pending or the deadline passes; returns the pending events.
  std::int64_t WaitUntilEmpty(std::chrono::steady_clock::time_point deadline);
  // Whether this process holds the sender lock now.
  bool IsSender() const;
  // Ends the thread (tests, process end); a later Start starts a new one.
  void Stop();

 private:
  void Run(const std::stop_token& stop);
  // One pass of the loop; false when the thread should end.
  bool Step(const std::stop_token& stop);
  void SendBatch(const PendingBatch& batch, const std::stop_token& stop);
  void Wait(std::chrono::milliseconds wait, bool retryWait, const std::stop_token& stop);
  void SaveRecord();
  LoggerPtr CurrentLogger() const;

  OutboxStore& store_;
  const std::string endpoint_;
  const std::string accountKey_;
  SharedHolder<ILicenseLogger> logger_;

  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  std::condition_variable progress_;
  bool running_ = false;
  bool lookAgain_ = false;  // new batches may be there
  bool sendNow_ = false;    // a flush asked to skip the wait before a retry
  bool isSender_ = false;

  // Used by the thread alone.
  std::unique_ptr<platform::FileLock> senderLock_;
  OutboxRecord record_;
  RetrySchedule schedule_;
  std::optional<std::chrono::steady_clock::time_point> nextAttempt_;

  SenderThread thread_;  // last: stopped before the members it uses go
};

}  // namespace quenvira::detail
