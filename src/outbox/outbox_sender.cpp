#include "outbox/outbox_sender.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/background_work.h"
#include "core/cancellation.h"
#include "core/errors.h"
#include "logging/null_license_logger.h"
#include "outbox/batch_verdict.h"
#include "outbox/outbox_timing.h"
#include "transport/api_key_holder.h"
#include "transport/http_url.h"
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
      core_(new Core()) {}

OutboxSender::~OutboxSender() {
  Stop();
  delete core_.load();
}

void OutboxSender::SetLogger(LoggerPtr logger) {
  Current().logger.Store(std::move(logger));
}

LoggerPtr OutboxSender::CurrentLogger() const {
  auto logger = Current().logger.Load();
  return logger ? logger : NullLicenseLogger::Instance();
}

void OutboxSender::Start() {
  Core& core = Current();
  std::lock_guard guard(core.lock);
  // Once the process is exiting, batches are still queued but no thread starts.
  if (core.exiting || BackgroundWork::Exiting()) return;
  core.lookAgain = true;
  if (core.running) {
    core.wake.notify_all();
    return;
  }
  core.running = true;
  core.thread.Start([this, &core](std::stop_token stop) { Run(core, stop); });
}

void OutboxSender::SendNow() {
  {
    Core& core = Current();
    std::lock_guard guard(core.lock);
    core.sendNow = true;
  }
  Start();
}

bool OutboxSender::IsSender() const {
  Core& core = Current();
  std::lock_guard guard(core.lock);
  return core.isSender;
}

void OutboxSender::Stop() {
  Core& core = Current();
  core.thread.RequestStop();
  core.thread.JoinOrLeave(Deadline::max());
  std::lock_guard guard(core.lock);
  core.running = false;
}

void OutboxSender::RequestStopForExit() {
  Core& core = Current();
  std::lock_guard guard(core.lock);
  core.exiting = true;
  core.wake.notify_all();
}

void OutboxSender::WaitIdle(Deadline until) {
  Current().thread.WaitFinished(until);
}

void OutboxSender::Join(Deadline until) {
  Core& core = Current();
  core.thread.RequestStop();
  core.thread.JoinOrLeave(until);
}

void OutboxSender::ForgetAfterFork() {
  Core* parent = core_.load();
  // The child's copy of the lock file is closed, which leaves the parent's lock in place; the
  // rest of the parent's state is abandoned untouched.
  parent->senderLock.reset();
  core_.store(new Core());
}

std::int64_t OutboxSender::WaitUntilEmpty(Deadline deadline) {
  for (;;) {
    const std::int64_t pending = store_.List().Events;
    if (pending == 0 || Clock::now() >= deadline) return pending;
    // Another process may be the sender, so the folder is looked at again now and then.
    Core& core = Current();
    std::unique_lock guard(core.lock);
    core.progress.wait_until(guard,
                             std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
  }
}

void OutboxSender::Run(Core& core, const std::stop_token& stop) {
  const auto timing = CurrentOutboxTiming();
  if (!core.schedule) core.schedule.emplace(timing.FirstRetry, timing.LongestRetry);
  for (;;) {
    bool more = false;
    try {
      more = Step(core, stop);
    } catch (const OperationCanceledError&) {
      more = false;
    } catch (const std::exception& failure) {
      LocalFault(core, DescribeFailure(failure));
      more = true;
    }
    std::lock_guard guard(core.lock);
    if (stop.stop_requested() || core.exiting)
      more = false;
    else if (!more && core.lookAgain)
      more = true;
    core.lookAgain = false;
    if (!more) {
      core.senderLock.reset();
      core.isSender = false;
      core.running = false;
      core.progress.notify_all();
      return;
    }
  }
}

bool OutboxSender::Step(Core& core, const std::stop_token& stop) {
  // The wait after a failure comes first, whatever failed and whether or not the lock is held.
  if (core.nextAttempt) {
    if (!TakeSendNow(core) && Clock::now() < *core.nextAttempt) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*core.nextAttempt - Clock::now());
      if (!Wait(core, left, WaitKind::Retry, stop)) return true;  // looked at again
    }
    core.nextAttempt.reset();
  }

  if (!core.senderLock) {
    auto lock = store_.TrySenderLock();
    if (!lock) {
      if (store_.List().Batches == 0) return false;
      Wait(core, MapOutboxWait(CurrentOutboxTiming().StandbyPoll), WaitKind::Standby, stop);
      return true;
    }
    core.senderLock = std::move(lock);
    {
      std::lock_guard guard(core.lock);
      core.isSender = true;
    }
    core.record = OutboxRecord::Load(store_.StatusFile());
    store_.CleanTemporaries();
  }

  const auto listing = store_.List();
  if (!listing.Oldest) {
    // Released before the last look: an enqueue that found the lock held has written its batch
    // by the time it tries the lock itself, so one of the two sees it.
    core.doneBatch.reset();
    core.senderLock.reset();
    {
      std::lock_guard guard(core.lock);
      core.isSender = false;
    }
    core.progress.notify_all();
    return store_.List().Batches != 0;
  }

  const PendingBatch& batch = *listing.Oldest;
  if (core.doneBatch) {
    if (*core.doneBatch == batch.FileName) {
      RemoveDone(core, batch);
      return true;
    }
    core.doneBatch.reset();  // gone meanwhile
  }

  // Only the key configured for this very endpoint goes with its batches.
  const auto apiKey = ApiKeyHolder::KeyFor(endpoint_);
  if (!apiKey) {
    if (!core.record.Waiting || core.record.Waiting->Code != "NotConfigured")
      SetWaiting(core, OutboxWaiting{"NotConfigured",
                                     "No client in this process has configured the service "
                                     "endpoint " +
                                         OriginOf(endpoint_) +
                                         " yet; its batches wait for one, whose API key they "
                                         "are sent with.",
                                     DateTime::UtcNow()});
    if (!std::exchange(core.toldNotConfigured, true))
      CurrentLogger()->Log(LicenseLogLevel::Warning,
                           "Outbox {0}: no client in this process has configured {1} yet; its "
                           "batches wait for one.",
                           {SdkHttpHelper::MaskKey(accountKey_), OriginOf(endpoint_)});
    // Another process that has the key may send meanwhile.
    core.senderLock.reset();
    {
      std::lock_guard guard(core.lock);
      core.isSender = false;
    }
    Wait(core, MapOutboxWait(CurrentOutboxTiming().StandbyPoll), WaitKind::Standby, stop);
    return true;
  }
  core.toldNotConfigured = false;
  SendBatch(core, batch, *apiKey, stop);
  return true;
}

void OutboxSender::SendBatch(Core& core, const PendingBatch& batch, const std::string& apiKey,
                             const std::stop_token& stop) {
  const auto logger = CurrentLogger();
  const std::string maskedKey = SdkHttpHelper::MaskKey(accountKey_);
  std::string damage;
  const auto body = store_.Read(batch, &damage);
  if (!damage.empty())
    logger->Log(LicenseLogLevel::Warning,
                "Outbox {0}: a batch is damaged and was set aside, never to be sent: {1}",
                {maskedKey, damage});
  if (!body) {
    // Gone meanwhile (the next listing shows it) or set aside; listed again yet still not there
    // to read, it is a fault, not a race.
    if (damage.empty() && std::exchange(core.missingBatch, batch.FileName) == batch.FileName)
      OnUnusableBatch(core, batch, "its file cannot be read");
    return;
  }
  core.missingBatch.clear();
  const DateTime at = DateTime::UtcNow();
  // The manager's own failure lines would repeat the Warning below on every retry.
  const auto outcome = UsageReportManager::SendBody(endpoint_, accountKey_, *body,
                                                    static_cast<std::size_t>(batch.Name.Events),
                                                    *NullLicenseLogger::Instance(), stop, apiKey);
  const UsageReportResult& result = outcome.Result;
  core.record.LastAttempt =
      OutboxAttempt{at, result.Success, result.ErrorCode, result.Message, result.Detail};
  core.record.Waiting.reset();

  const BatchFate fate = FateOf(outcome);
  if (fate == BatchFate::Retry) {
    const auto wait = core.schedule->NextWait(AskedWait(outcome));
    core.nextAttempt = Clock::now() + MapOutboxWait(wait);
    core.record.NextAttemptAt = After(DateTime::UtcNow(), wait);
    SaveRecord(core);
    logger->Log(LicenseLogLevel::Warning,
                "Outbox {0}: sending a batch of {1} events failed with {2} ({3}); next attempt "
                "in {4} ms.",
                {maskedKey, batch.Name.Events, result.ErrorCode, result.Message,
                 static_cast<long long>(wait.count())});
    core.progress.notify_all();
    return;
  }
  if (fate == BatchFate::Done) {
    Settle(core, batch, *body, outcome, at);
    return;
  }

  auto refused = RefusedBatch(*body, result, at);
  const std::size_t dropped = core.record.AddRefused(std::move(refused));
  core.record.NextAttemptAt.reset();
  SaveRecord(core);
  logger->Log(LicenseLogLevel::Warning,
              "Outbox {0}: the service refused a batch of {1} events with {2} ({3}); its "
              "events are in the refused list.",
              {maskedKey, batch.Name.Events, result.ErrorCode, result.Message});
  if (dropped > 0)
    logger->Log(LicenseLogLevel::Warning,
                "Outbox {0}: the refused list keeps the latest {1} events; {2} older ones left "
                "it.",
                {maskedKey, OutboxRecord::MaxRefused, dropped});
  RemoveDone(core, batch);
}

void OutboxSender::Settle(Core& core, const PendingBatch& batch, const std::string& body,
                          const UsageSendOutcome& outcome, const DateTime& at) {
  const auto logger = CurrentLogger();
  const std::string maskedKey = SdkHttpHelper::MaskKey(accountKey_);
  const UsageReportResult& result = outcome.Result;
  auto verdicts = MatchVerdicts(body, result, at);
  if (!verdicts) {
    // Checked before it was sent, so this is rare: what cannot be matched is damaged.
    store_.SetAside(batch);
    logger->Log(LicenseLogLevel::Warning,
                "Outbox {0}: a batch is damaged and was set aside, never to be sent: {1}: its "
                "content is no usage request",
                {maskedKey, batch.FileName});
    return;
  }
  const std::size_t refusedCount = verdicts->Refused.size();
  const std::size_t dropped = core.record.AddRefused(std::move(verdicts->Refused));
  if (verdicts->Decided > 0) core.schedule->Reset();
  if (verdicts->Complete()) {
    core.record.NextAttemptAt.reset();
    SaveRecord(core);
    logger->Log(LicenseLogLevel::Information,
                "Outbox {0}: sent a batch of {1} events: {2} accepted, {3} duplicates, {4} "
                "refused.",
                {maskedKey, batch.Name.Events, result.Accepted, result.Duplicates, refusedCount});
  } else {
    // Sent again under the same ids, after the wait of a failure that may pass. The batch shrinks
    // first, so whoever reads this record sees the smaller batch too.
    const auto missing = verdicts->RestEvents;
    if (verdicts->Decided > 0)
      store_.Replace(batch, PreparedBatch{std::move(*verdicts->RestBody), missing});
    const auto wait = core.schedule->NextWait(AskedWait(outcome));
    core.nextAttempt = Clock::now() + MapOutboxWait(wait);
    core.record.NextAttemptAt = After(DateTime::UtcNow(), wait);
    core.record.LastAttempt->Success = false;
    core.record.LastAttempt->ErrorCode = "MissingVerdicts";
    core.record.LastAttempt->Message = "The service answered without a verdict for " +
                                       std::to_string(missing) + " of the batch's " +
                                       std::to_string(verdicts->Events) +
                                       " events; they stay pending and are sent again.";
    SaveRecord(core);
    logger->Log(LicenseLogLevel::Warning,
                "Outbox {0}: the service answered a batch of {1} events without a verdict for "
                "{2} of them; they are sent again in {3} ms.",
                {maskedKey, verdicts->Events, missing, static_cast<long long>(wait.count())});
  }
  if (dropped > 0)
    logger->Log(LicenseLogLevel::Warning,
                "Outbox {0}: the refused list keeps the latest {1} events; {2} older ones left "
                "it.",
                {maskedKey, OutboxRecord::MaxRefused, dropped});
  // Removed last: whoever sees the outbox empty also sees the lines above.
  if (verdicts->Complete()) RemoveDone(core, batch);
  core.progress.notify_all();
}

void OutboxSender::RemoveDone(Core& core, const PendingBatch& batch) {
  // Should the removal fail, the batch is not sent again: only its removal is tried again.
  // The record first: whoever sees the batch gone also sees the fault over.
  if (core.record.Waiting) {
    core.record.Waiting.reset();
    core.record.NextAttemptAt.reset();
    SaveRecord(core);
  }
  core.doneBatch = batch.FileName;
  store_.Remove(batch);
  core.doneBatch.reset();
  core.schedule->Reset();
  core.progress.notify_all();
}

void OutboxSender::LocalFault(Core& core, const std::string& what) {
  const auto wait = core.schedule->NextWait(std::nullopt);
  core.nextAttempt = Clock::now() + MapOutboxWait(wait);
  // Only the lock holder writes the status.
  if (core.senderLock) {
    core.record.Waiting = OutboxWaiting{"LocalFault", what, DateTime::UtcNow()};
    core.record.NextAttemptAt = After(DateTime::UtcNow(), wait);
    SaveRecord(core);
  }
  CurrentLogger()->Log(
      LicenseLogLevel::Warning, "Outbox {0}: {1}; next attempt in {2} ms.",
      {SdkHttpHelper::MaskKey(accountKey_), what, static_cast<long long>(wait.count())});
  core.progress.notify_all();
}

void OutboxSender::OnUnusableBatch(Core& core, const PendingBatch& batch, const std::string& why) {
  LocalFault(core, "the batch " + batch.FileName + " cannot be sent: " + why);
}

void OutboxSender::SetWaiting(Core& core, std::optional<OutboxWaiting> waiting) {
  if (!core.senderLock) return;
  core.record.Waiting = std::move(waiting);
  SaveRecord(core);
}

void OutboxSender::SaveRecord(Core& core) {
  // A reader in another process may hold the file for a moment (Windows refuses to replace it
  // then), so a failed save is tried again before it is given up.
  for (int attempt = 1;; ++attempt) {
    try {
      core.record.Save(store_.StatusFile());
      return;
    } catch (const std::exception& failure) {
      if (attempt < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
        continue;
      }
      CurrentLogger()->Log(LicenseLogLevel::Warning, "Outbox {0}: cannot save its status: {1}",
                           {SdkHttpHelper::MaskKey(accountKey_), DescribeFailure(failure)});
      return;
    }
  }
}

bool OutboxSender::Wait(Core& core, std::chrono::milliseconds wait, WaitKind kind,
                        const std::stop_token& stop) {
  const auto deadline = Clock::now() + wait;
  std::unique_lock guard(core.lock);
  // The stop token is asked every slice, not handed to the wait: a wait given a token registers a
  // stop_callback, and one destroyed while the stopping thread still runs it may never return
  // (see EitherToken).
  const auto woken = [&] {
    return core.exiting || core.sendNow || (kind == WaitKind::Standby && core.lookAgain);
  };
  while (!woken() && !stop.stop_requested()) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    core.wake.wait_until(guard, std::min(deadline, now + kCancelPollSlice));
  }
  if (kind == WaitKind::Standby) core.lookAgain = false;
  // A flush cuts one wait short, not every later one.
  return std::exchange(core.sendNow, false);
}

bool OutboxSender::TakeSendNow(Core& core) {
  std::lock_guard guard(core.lock);
  return std::exchange(core.sendNow, false);
}

}  // namespace quenvira::detail
