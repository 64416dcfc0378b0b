#include "outbox/outbox_sender.h"

#include "core/errors.h"
#include "logging/null_license_logger.h"
#include "outbox/batch_verdict.h"
#include "outbox/outbox_timing.h"
#include "transport/sdk_http_helper.h"
#include "usage/usage_report_manager.h"

namespace quenvira::detail {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::chrono::milliseconds> AskedWait(const UsageSendOutcome& outcome) {
  if (!outcome.RetryAfter) return std::nullopt;
  return RetrySchedule::ParseRetryAfter(*outcome.RetryAfter, DateTime::UtcNow());
}

DateTime After(const DateTime& at, std::chrono::milliseconds wait) {
  return DateTime{at.Ticks + wait.count() * 10'000, at.Kind};
}

}  // namespace

OutboxSender::OutboxSender(OutboxStore& store, std::string endpoint, std::string accountKey)
    : store_(store),
      endpoint_(std::move(endpoint)),
      accountKey_(std::move(accountKey)),
      schedule_(OutboxTiming{}.FirstRetry, OutboxTiming{}.LongestRetry) {}

OutboxSender::~OutboxSender() {
  Stop();
}

void OutboxSender::SetLogger(LoggerPtr logger) {
  logger_.Store(std::move(logger));
}

LoggerPtr OutboxSender::CurrentLogger() const {
  auto logger = logger_.Load();
  return logger ? logger : NullLicenseLogger::Instance();
}

void OutboxSender::Start() {
  std::lock_guard guard(lock_);
  lookAgain_ = true;
  if (running_) {
    wake_.notify_all();
    return;
  }
  running_ = true;
  thread_.Start([this](std::stop_token stop) { Run(stop); });
}

void OutboxSender::SendNow() {
  {
    std::lock_guard guard(lock_);
    sendNow_ = true;
  }
  Start();
}

bool OutboxSender::IsSender() const {
  std::lock_guard guard(lock_);
  return isSender_;
}

void OutboxSender::Stop() {
  thread_.Stop();
  std::lock_guard guard(lock_);
  running_ = false;
}

std::int64_t OutboxSender::WaitUntilEmpty(Clock::time_point deadline) {
  for (;;) {
    const std::int64_t pending = store_.List().Events;
    if (pending == 0 || Clock::now() >= deadline) return pending;
    // Another process may be the sender, so the folder is looked at again now and then.
    std::unique_lock guard(lock_);
    progress_.wait_until(guard, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
  }
}

void OutboxSender::Run(const std::stop_token& stop) {
  const auto timing = CurrentOutboxTiming();
  schedule_ = RetrySchedule(timing.FirstRetry, timing.LongestRetry);
  for (;;) {
    bool more = false;
    try {
      more = Step(stop);
    } catch (const OperationCanceledError&) {
      more = false;
    } catch (const std::exception& failure) {
      CurrentLogger()->Log(LicenseLogLevel::Warning, "Outbox {0}: {1}",
                           {SdkHttpHelper::MaskKey(accountKey_), DescribeFailure(failure)});
      Wait(MapOutboxWait(timing.StandbyPoll), false, stop);
      more = true;
    }
    if (stop.stop_requested()) more = false;
    std::lock_guard guard(lock_);
    if (!more && lookAgain_ && !stop.stop_requested()) more = true;
    lookAgain_ = false;
    if (!more) {
      senderLock_.reset();
      isSender_ = false;
      running_ = false;
      progress_.notify_all();
      return;
    }
  }
}

bool OutboxSender::Step(const std::stop_token& stop) {
  if (!senderLock_) {
    auto lock = store_.TrySenderLock();
    if (!lock) {
      if (store_.List().Batches.empty()) return false;
      Wait(MapOutboxWait(CurrentOutboxTiming().StandbyPoll), false, stop);
      return true;
    }
    senderLock_ = std::move(lock);
    {
      std::lock_guard guard(lock_);
      isSender_ = true;
    }
    record_ = OutboxRecord::Load(store_.StatusFile());
    store_.CleanTemporaries();
  }

  const auto listing = store_.List();
  if (listing.Batches.empty()) {
    // Released before the last look: an enqueue that found the lock held has written its batch
    // by the time it tries the lock itself, so one of the two sees it.
    senderLock_.reset();
    {
      std::lock_guard guard(lock_);
      isSender_ = false;
    }
    progress_.notify_all();
    return !store_.List().Batches.empty();
  }

  if (nextAttempt_) {
    const auto now = Clock::now();
    bool skip = false;
    {
      std::lock_guard guard(lock_);
      skip = std::exchange(sendNow_, false);
    }
    if (!skip && now < *nextAttempt_) {
      Wait(std::chrono::duration_cast<std::chrono::milliseconds>(*nextAttempt_ - now), true, stop);
      return true;
    }
  }
  nextAttempt_.reset();
  SendBatch(listing.Batches.front(), stop);
  return true;
}

void OutboxSender::SendBatch(const PendingBatch& batch, const std::stop_token& stop) {
  const auto body = store_.Read(batch);
  if (!body) return;  // gone meanwhile
  const auto logger = CurrentLogger();
  const std::string maskedKey = SdkHttpHelper::MaskKey(accountKey_);
  const DateTime at = DateTime::UtcNow();
  // The manager's own failure lines would repeat the Warning below on every retry.
  const auto outcome = UsageReportManager::SendBody(endpoint_, accountKey_, *body,
                                                    static_cast<std::size_t>(batch.Name.Events),
                                                    *NullLicenseLogger::Instance(), stop);
  const UsageReportResult& result = outcome.Result;
  record_.LastAttempt = OutboxAttempt{at, result.Success, result.ErrorCode, result.Message};

  switch (FateOf(outcome)) {
    case BatchFate::Done:
    case BatchFate::Refused: {
      const bool done = FateOf(outcome) == BatchFate::Done;
      auto refused = done ? RefusedVerdicts(result, at) : RefusedBatch(*body, result, at);
      const std::size_t refusedCount = refused.size();
      const std::size_t dropped = record_.AddRefused(std::move(refused));
      record_.NextAttemptAt.reset();
      SaveRecord();
      if (done) {
        schedule_.Reset();
        logger->Log(
            LicenseLogLevel::Information,
            "Outbox {0}: sent a batch of {1} events: {2} accepted, {3} duplicates, {4} "
            "refused.",
            {maskedKey, batch.Name.Events, result.Accepted, result.Duplicates, refusedCount});
      } else {
        logger->Log(LicenseLogLevel::Warning,
                    "Outbox {0}: the service refused a batch of {1} events with {2} ({3}); its "
                    "events are in the refused list.",
                    {maskedKey, batch.Name.Events, result.ErrorCode, result.Message});
      }
      if (dropped > 0)
        logger->Log(LicenseLogLevel::Warning,
                    "Outbox {0}: the refused list keeps the latest {1} events; {2} older ones "
                    "left it.",
                    {maskedKey, OutboxRecord::MaxRefused, dropped});
      store_.Remove(batch);
      break;
    }
    case BatchFate::Retry: {
      const auto wait = schedule_.NextWait(AskedWait(outcome));
      nextAttempt_ = Clock::now() + MapOutboxWait(wait);
      record_.NextAttemptAt = After(DateTime::UtcNow(), wait);
      SaveRecord();
      logger->Log(LicenseLogLevel::Warning,
                  "Outbox {0}: sending a batch of {1} events failed with {2} ({3}); next attempt "
                  "in {4} ms.",
                  {maskedKey, batch.Name.Events, result.ErrorCode, result.Message,
                   static_cast<long long>(wait.count())});
      break;
    }
  }
  progress_.notify_all();
}

void OutboxSender::SaveRecord() {
  try {
    record_.Save(store_.StatusFile());
  } catch (const std::exception& failure) {
    CurrentLogger()->Log(LicenseLogLevel::Warning, "Outbox {0}: cannot save its status: {1}",
                         {SdkHttpHelper::MaskKey(accountKey_), DescribeFailure(failure)});
  }
}

void OutboxSender::Wait(std::chrono::milliseconds wait, bool retryWait,
                        const std::stop_token& stop) {
  const auto deadline = Clock::now() + wait;
  std::unique_lock guard(lock_);
  wake_.wait_until(guard, stop, deadline, [&] { return sendNow_ || (!retryWait && lookAgain_); });
  if (!retryWait) lookAgain_ = false;
}

}  // namespace quenvira::detail
