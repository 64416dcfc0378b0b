#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/license_logger.h"
#include "outbox/outbox_record.h"
#include "outbox/outbox_sender.h"
#include "outbox/outbox_store.h"
#include "usage/usage_records.h"

namespace quenvira::detail {

// Events whose batch of at most 100 would pass the largest size a batch may have; nothing of the
// call was written.
class BatchTooLargeError : public std::runtime_error {
 public:
  BatchTooLargeError();
};

struct OutboxStatus {
  OutboxListing Pending;
  DamagedBatches Damaged;
  std::optional<DateTime> OldestPendingAt;
  OutboxRecord Record;
  bool IsSender = false;  // this process sends for the outbox now
};

// The durable outbox of one service endpoint and account key: one object per folder in this
// process, shared by every client that names the same pair.
class Outbox {
 public:
  static constexpr std::int64_t DefaultMaxBytes = 64LL * 1024 * 1024;
  static constexpr std::size_t EventsPerBatch = static_cast<std::size_t>(kMaxBatchEvents);

  // None when the system names no per-user application-data folder. Creates nothing on disk.
  static std::shared_ptr<Outbox> For(const std::string& endpoint, const std::string& accountKey);

  Outbox(std::filesystem::path folder, std::string endpoint, std::string accountKey);

  // Writes the events durably in batches of at most 100 and starts the sender; returns the
  // pending events after the write. All or nothing: throws OutboxFullError past `maxBytes`,
  // BatchTooLargeError for a batch past kMaxBatchBytes, and on any failure with nothing queued.
  std::int64_t Enqueue(const std::vector<UsageEvent>& events, std::int64_t maxBytes,
                       LoggerPtr logger);
  OutboxStatus Status() const;
  // Sends what is pending now; returns the pending events once none is left or at the timeout.
  std::int64_t Flush(std::chrono::milliseconds timeout, LoggerPtr logger);
  // Starts the sender when batches are pending on disk; looking creates nothing.
  void StartIfPending(LoggerPtr logger);

  const std::filesystem::path& Folder() const { return store_.Folder(); }
  OutboxSender& Sender() { return sender_; }

 private:
  OutboxStore store_;
  OutboxSender sender_;
};

// Ends every sender thread of this process (tests).
void StopOutboxSendersForTesting();

}  // namespace quenvira::detail
