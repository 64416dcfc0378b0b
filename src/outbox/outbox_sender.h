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
#include "usage/usage_report_manager.h"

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
    bool sendNow = false;    // a flush asked to cut the next wait short (once)
    bool isSender = false;
    bool exiting = false;
    SharedHolder<ILicenseLogger> logger;

    // Used by the thread alone.
    std::unique_ptr<platform::FileLock> senderLock;
    OutboxRecord record;
    std::optional<RetrySchedule> schedule;
    std::optional<Deadline> nextAttempt;
    // A batch whose events all have their verdicts but whose removal failed: removed, not sent.
    std::optional<std::string> doneBatch;
    std::string missingBatch;  // listed but not there to read at the last try
    bool toldNotConfigured = false;

    SenderThread thread;  // last: stopped before the members it uses go
  };

  // A standby wait ends early for new batches; a retry wait does not. Both end for a flush (once)
  // and at exit.
  enum class WaitKind { Standby, Retry };

  void Run(Core& core, const std::stop_token& stop);
  // One pass of the loop; false when the thread should end.
  bool Step(Core& core, const std::stop_token& stop);
  void SendBatch(Core& core, const PendingBatch& batch, const std::string& apiKey,
                 const std::stop_token& stop);
  // After the verdicts of a usable answer: the batch leaves, or what has no verdict yet stays.
  void Settle(Core& core, const PendingBatch& batch, const std::string& body,
              const UsageSendOutcome& outcome, const DateTime& at);
  void RemoveDone(Core& core, const PendingBatch& batch);
  // A fault of this machine (a file that cannot be read, rewritten or removed, a lock file that
  // cannot be made): the next attempt waits as after a network fault, and the status says why.
  void LocalFault(Core& core, const std::string& what);
  // A batch whose file cannot be read or is no usage request.
  void OnUnusableBatch(Core& core, const PendingBatch& batch, const std::string& why);
  // True when a flush cut it short.
  bool Wait(Core& core, std::chrono::milliseconds wait, WaitKind kind, const std::stop_token& stop);
  static bool TakeSendNow(Core& core);
  void SetWaiting(Core& core, std::optional<OutboxWaiting> waiting);
  void SaveRecord(Core& core);
  LoggerPtr CurrentLogger() const;
  Core& Current() const { return *core_.load(); }

  OutboxStore& store_;
  const std::string endpoint_;
  const std::string accountKey_;
  std::atomic<Core*> core_;
};

}  // namespace quenvira::detail
