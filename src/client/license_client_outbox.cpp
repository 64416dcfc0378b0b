// The durable outbox calls of LicenseClient.
#include "client/license_client.h"
#include "client/sdk_configuration.h"
#include "core/utf8.h"
#include "outbox/outbox.h"
#include "outbox/outbox_folder.h"
#include "platform/spool_files.h"
#include "usage/usage_report_manager.h"

namespace quenvira {
namespace {

constexpr char kNoKey[] = "A license key is required to report usage.";

}  // namespace

std::shared_ptr<detail::Outbox> LicenseClient::OutboxOf(const std::string& accountKey) const {
  const std::string endpoint = ResolveServerEndpoint(
      Options().ServerEndpoint, SdkConfiguration::Settings()->ServerBaseEndpoint());
  return detail::Outbox::For(endpoint, Trim(accountKey));
}

std::int64_t LicenseClient::OutboxMaxBytes() const {
  return Options().OutboxMaxBytes.value_or(detail::Outbox::DefaultMaxBytes);
}

OutboxEnqueueResult LicenseClient::EnqueueUsage(const std::vector<UsageEvent>& events) {
  OutboxEnqueueResult result;
  auto key = UsableAccountKey();
  if (!key) {
    result.ErrorCode = "InvalidLicense";
    result.Message = kNoKey;
    return result;
  }
  if (events.empty()) {
    result.ErrorCode = "InvalidBatch";
    result.Message = "There is no usage to report.";
    return result;
  }
  // The same configuration as a report, so the sender finds the API key installed.
  EnsureMeterConfigured();
  auto outbox = OutboxOf(*key);
  if (!outbox) {
    result.ErrorCode = "OutboxUnavailable";
    result.Message = "The system names no per-user application-data folder for the outbox.";
    return result;
  }
  try {
    result.Pending = outbox->Enqueue(events, OutboxMaxBytes(), Logger());
  } catch (const detail::OutboxFullError& full) {
    result.ErrorCode = "OutboxFull";
    result.Message = full.what();
    return result;
  } catch (const detail::BatchTooLargeError& large) {
    result.ErrorCode = "InvalidBatch";
    result.Message = large.what();
    return result;
  }
  result.Success = true;
  result.Queued = static_cast<std::int64_t>(events.size());
  return result;
}

std::optional<detail::OutboxStatus> LicenseClient::GetOutboxStatus() const {
  auto key = UsableAccountKey();
  if (!key) return std::nullopt;
  auto outbox = OutboxOf(*key);
  if (!outbox) return detail::OutboxStatus{};
  return outbox->Status();
}

std::optional<std::int64_t> LicenseClient::FlushOutbox(std::chrono::milliseconds timeout) {
  auto key = UsableAccountKey();
  if (!key) return std::nullopt;
  auto outbox = OutboxOf(*key);
  if (!outbox) return 0;
  if (outbox->Status().Pending.Batches == 0) return 0;
  EnsureMeterConfigured();
  return outbox->Flush(timeout, Logger());
}

void LicenseClient::StartOutboxIfPending() noexcept {
  try {
    auto key = UsableAccountKey();
    // Without any outbox on this machine, nothing is looked up (no settings file is read).
    const auto root = detail::OutboxFolder::Root();
    if (!key || !root || !platform::IsFolder(*root)) return;
    auto outbox = OutboxOf(*key);
    if (!outbox || outbox->Status().Pending.Batches == 0) return;
    EnsureMeterConfigured();
    outbox->StartIfPending(Logger());
  } catch (...) {
    // A client is made all the same; its first call reports what is wrong.
  }
}

}  // namespace quenvira
