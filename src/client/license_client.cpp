/*
 * Runs the service operations of one client. An operation first checks the license key, then puts
 * the client's timeout and route in scope, configures the process if this client has not done so
 * yet, and hands over to the static managers. The async forms submit the same blocking call to the
 * shared worker pool. API key and endpoint are process-wide, so the client that configured last
 * sets them for the others too.
 */
#include "client/license_client.h"

#include <mutex>

#include "client/layered_configuration.h"
#include "client/sdk_configuration.h"
#include "client/sdk_folders.h"
#include "core/errors.h"
#include "core/utf8.h"
#include "core/worker_pool.h"
#include "logging/combined_license_logger.h"
#include "transport/api_key_holder.h"
#include "transport/http_url.h"
#include "transport/request_route.h"
#include "transport/request_timeout.h"
#include "usage/meter_manager.h"
#include "usage/repeated_request.h"
#include "usage/usage_report_manager.h"

namespace quenvira {
namespace {

std::optional<std::string> NonBlank(const std::optional<std::string>& value) {
  if (value && !IsNullOrWhiteSpace(*value)) return value;
  return std::nullopt;
}

// The files are read anew on every call. appsettings.json is added last, so its value wins for a
// key that both files hold, even when that value is blank. An invalid file throws out of here, and
// the callers catch it.
detail::LayeredConfiguration ReadSettingsFiles() {
  detail::LayeredConfiguration configuration;
  const auto base = SdkFolders::BaseFolder();
  configuration.AddJsonFile(base / "quenvira.settings.json");
  configuration.AddJsonFile(base / "appsettings.json");
  return configuration;
}

// Before any client configured, the process-wide key comes from LicensingSecrets:ApiKey of the
// settings files; a read that fails is tried again at the next need.
void RegisterApiKeyLoader() {
  static std::once_flag once;
  std::call_once(once, [] {
    detail::ApiKeyHolder::SetLoader([]() -> std::optional<std::string> {
      try {
        // A missing entry gives an empty text, which counts as a finished read; only a read that
        // threw gives none.
        return ReadSettingsFiles().Get("LicensingSecrets:ApiKey").value_or("");
      } catch (...) {
        return std::nullopt;
      }
    });
  });
}

// The first client gets 1. The atomic increment keeps clients built at the same time on different
// threads from sharing a number.
std::uint64_t NextClientSerial() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

}  // namespace

LicenseClient::LicenseClient(std::shared_ptr<LicenseClientOptions> options)
    : serial_(NextClientSerial()), options_(std::move(options)) {
  if (!options_) throw ArgumentError::Missing("options");
  RegisterApiKeyLoader();
  // An unset UploadLogs counts as true. A logger supplied in the options takes precedence, and
  // then neither this level nor LogLevel is used here.
  const LicenseLogLevel uploadFrom =
      options_->UploadLogs.value_or(true) ? LicenseLogLevel::Error : kNoLogLevel;
  logger_ = options_->Logger ? options_->Logger
                             : std::make_shared<CombinedLicenseLogger>(
                                   options_->LogLevel.value_or(LicenseLogLevel::Debug), uploadFrom,
                                   std::nullopt, options_->LicenseKey);
  balanceRequest_ =
      std::make_shared<detail::RepeatedRequest>("GET", std::string(MeterManager::kBalancePath),
                                                /*answerHeaders=*/false);
  // This must come after logger_ is set, as the warning is written to it.
  WarnOfPlainHttp();
}

// Keys go out as headers on every request, so plain HTTP beyond this machine shows them to anyone
// on the way. Still allowed: a service behind a local TLS proxy is reached that way.
void LicenseClient::WarnOfPlainHttp() const noexcept {
  // The function is noexcept and runs in the constructor, so a failure to parse the endpoint or to
  // log is swallowed rather than ending the process.
  try {
    if (!options_->ServerEndpoint) return;
    const std::string origin = detail::OriginOf(Trim(*options_->ServerEndpoint));
    if (origin.empty() || detail::IsHttpsUrl(origin) || detail::IsLoopbackOrigin(origin)) return;
    LicenseLoggerExtensions::LogWarning(
        *logger_,
        "The service endpoint {0} is plain http:// to another machine: the API key and the "
        "license key would travel unencrypted. Use https://.",
        {origin});
  } catch (...) {
  }
}

// Returns a copy made under the lock, since ConfigureSdk may replace the key on another thread.
std::optional<std::string> LicenseClient::ApiKey() const {
  std::lock_guard guard(apiKeyLock_);
  return apiKey_;
}

// The pointer refers into options_, so it stays valid only as long as the options live and their
// LicenseKey is not changed.
const std::string* LicenseClient::UsableAccountKey() const {
  const std::string& key = options_->LicenseKey;
  return IsNullOrWhiteSpace(key) ? nullptr : &key;
}

template <class Send>
UsageReportResult LicenseClient::Report(Send&& send) {
  // A blank key returns before anything is configured, so such a call leaves the process-wide key
  // and endpoint untouched.
  auto key = UsableAccountKey();
  if (!key)
    return UsageReportResult::Failed("InvalidLicense",
                                     "A license key is required to report usage.");
  // Both scopes are locals that must live until send has returned, so that the request runs inside
  // them; a scope created in a helper would end too early.
  const detail::ScopedRequestTimeout timeout(options_->Timeout);
  const detail::ScopedRequestRoute route(options_->Route);
  EnsureMeterConfigured();
  // The manager's logger is shared by the process, so it is set again for each report; another
  // client may have set its own since.
  UsageReportManager::SetLogger(logger_);
  return send(*key);
}

UsageReportResult LicenseClient::ReportUsage(std::vector<UsageEvent> events,
                                             std::stop_token cancel) {
  // Capturing by reference works because Report calls send before it returns.
  return Report(
      [&](const std::string& key) { return UsageReportManager::Report(key, events, 3, cancel); });
}

UsageReportResult LicenseClient::ReportUsage(UsageEventSource& events, UsageVerdictSink& verdicts,
                                             std::stop_token cancel) {
  return Report([&](const std::string& key) {
    return UsageReportManager::Report(key, events, verdicts, 3, cancel);
  });
}

// Takes the same steps as Report, whose template is tied to UsageReportResult. A step added there
// has to be repeated here, in ConsumeMeterWithRetry and in GetBalance.
LicenseUsageResult LicenseClient::GetUsage(std::optional<DateTime> from, std::optional<DateTime> to,
                                           std::stop_token cancel) {
  auto key = UsableAccountKey();
  if (!key)
    return LicenseUsageResult::Failed("InvalidLicense", "A license key is required to read usage.");
  const detail::ScopedRequestTimeout timeout(options_->Timeout);
  const detail::ScopedRequestRoute route(options_->Route);
  EnsureMeterConfigured();
  UsageReportManager::SetLogger(logger_);
  return UsageReportManager::GetUsage(*key, from, to, cancel);
}

MeterConsumeResult LicenseClient::ConsumeMeterWithRetry(
    std::optional<std::string> featureName, std::optional<std::string> operationId, int quantity,
    int attempts, std::optional<std::chrono::milliseconds> baseDelay, std::stop_token cancel,
    ConsumeShortcut* shortcut) {
  auto key = UsableAccountKey();
  if (!key)
    return MeterConsumeResult::Failed("InvalidLicense",
                                      "A license key is required to consume the meter.");
  const detail::ScopedRequestTimeout timeout(options_->Timeout);
  const detail::ScopedRequestRoute route(options_->Route);
  EnsureMeterConfigured();
  // The shortcut may be null, which is what the async form passes by default.
  return MeterManager::ConsumeWithRetryCore(*key, featureName, operationId, quantity, attempts,
                                            baseDelay, std::nullopt, cancel, shortcut);
}

MeterBalanceResult LicenseClient::GetBalance(std::stop_token cancel, AnswerShortcut* shortcut) {
  auto key = UsableAccountKey();
  if (!key)
    return MeterBalanceResult::Failed("InvalidLicense",
                                      "A license key is required to read the meter balance.");
  const detail::ScopedRequestTimeout timeout(options_->Timeout);
  const detail::ScopedRequestRoute route(options_->Route);
  EnsureMeterConfigured();
  // The manager gets a plain pointer to the request; the client keeps ownership and holds it for
  // its whole life.
  return MeterManager::GetBalanceCore(*key, cancel, shortcut, balanceRequest_.get());
}

std::future<UsageReportResult> LicenseClient::ReportUsageAsync(std::vector<UsageEvent> events,
                                                               std::stop_token cancel) {
  // The captured self keeps the client alive until the task has run, even if the caller drops its
  // last reference. shared_from_this needs a client already owned by a shared_ptr and throws
  // std::bad_weak_ptr otherwise. The lambda is mutable so that it can move the events on instead
  // of copying them.
  return detail::WorkerPool::Shared().Submit(
      [self = shared_from_this(), events = std::move(events), cancel]() mutable {
        return self->ReportUsage(std::move(events), cancel);
      });
}

std::future<LicenseUsageResult> LicenseClient::GetUsageAsync(std::optional<DateTime> from,
                                                             std::optional<DateTime> to,
                                                             std::stop_token cancel) {
  return detail::WorkerPool::Shared().Submit(
      [self = shared_from_this(), from, to, cancel] { return self->GetUsage(from, to, cancel); });
}

std::future<MeterConsumeResult> LicenseClient::ConsumeMeterWithRetryAsync(
    std::optional<std::string> featureName, std::optional<std::string> operationId, int quantity,
    int attempts, std::optional<std::chrono::milliseconds> baseDelay, std::stop_token cancel) {
  // The arguments are captured by value, because the caller's own may be gone by the time a worker
  // runs the task.
  return detail::WorkerPool::Shared().Submit(
      [self = shared_from_this(), featureName, operationId, quantity, attempts, baseDelay, cancel] {
        return self->ConsumeMeterWithRetry(featureName, operationId, quantity, attempts, baseDelay,
                                           cancel);
      });
}

std::future<MeterBalanceResult> LicenseClient::GetBalanceAsync(std::stop_token cancel) {
  return detail::WorkerPool::Shared().Submit(
      [self = shared_from_this(), cancel] { return self->GetBalance(cancel); });
}

void LicenseClient::Dispose() noexcept {
  // The client holds nothing of its own that needs releasing; shared state stays as it is.
}

// The future is ready on return, as the work is done on the calling thread; its shared state
// outlives the local promise.
std::future<void> LicenseClient::DisposeAsync() {
  std::promise<void> done;
  Dispose();
  done.set_value();
  return done.get_future();
}

void LicenseClient::EnsureMeterConfigured() {
  // The flag belongs to this client, so a client that has configured once does not do so again
  // after another client replaced the configuration.
  if (!configured_.load()) ConfigureSdk();
  MeterManager::SetLogger(logger_);
}

void LicenseClient::ConfigureSdk() {
  const auto fileKey = TryReadDefaultSettingsFile();
  std::optional<std::string> apiKey;
  // The options' key comes first, then the settings files, then the key the process already holds.
  // A client without a key of its own thus goes on with the one in use. Only the options' key is
  // trimmed here.
  if (auto option = NonBlank(options_->ApiKey))
    apiKey = Trim(*option);
  else if (fileKey)
    apiKey = fileKey;
  else
    apiKey = TryGetLoadedApiKey();
  {
    // The lock covers only this client's copy; the process-wide holder is set after it is
    // released.
    std::lock_guard guard(apiKeyLock_);
    apiKey_ = apiKey;
  }
  detail::ApiKeyHolder::Set(apiKey.value_or(""));

  auto settings = SdkConfiguration::Settings();
  // The current endpoint has to be read before it is overwritten, since it is the fallback when
  // the options name none.
  const std::string current = settings->ServerBaseEndpoint();
  const std::string endpoint = ResolveServerEndpoint(options_->ServerEndpoint, current);
  settings->SetServerBaseEndpoint(endpoint);
  SdkConfiguration::Initialize(settings);
  WarnOfReplacedConfiguration(endpoint, apiKey.value_or(""));
  // Background work (the outbox sender, log uploads) goes out the way of the client that
  // configured last, as it uses that client's endpoint and API key.
  detail::ScopedRequestRoute::SetProcessRoute(options_->Route);
  // Set last, so that a call arriving during configuration does not skip it, and a ConfigureSdk
  // that throws is run again by the next operation.
  configured_.store(true);
}

// The last configuration serves every client (the direct calls keep that rule); the host sees it
// happen. Origins only: neither key, nor an endpoint's path or user-info, is logged.
void LicenseClient::WarnOfReplacedConfiguration(const std::string& endpoint,
                                                const std::string& apiKey) noexcept {
  try {
    const auto previous = detail::ApiKeyHolder::RecordConfiguration(serial_, endpoint, apiKey);
    if (!previous) return;
    // Whole endpoints are compared but only origins are shown, so two endpoints that differ just
    // in their path still give a warning, with the same origin twice.
    const bool otherEndpoint = previous->Endpoint != endpoint;
    const bool otherKey = previous->ApiKey != apiKey;
    if (!otherEndpoint && !otherKey) return;
    const auto origin = [](const std::string& url) {
      const std::string text = detail::OriginOf(url);
      return text.empty() ? std::string("(not an http or https address)") : text;
    };
    // At least one of the two differs at this point, so the last branch means the key alone.
    const char* what = otherEndpoint && otherKey ? "service endpoint and API key"
                       : otherEndpoint           ? "service endpoint"
                                                 : "API key";
    LicenseLoggerExtensions::LogWarning(
        *logger_,
        "This client's configuration replaces another client's {0}: requests of every client in "
        "this process now go to {1} (before: {2}) with this client's API key.",
        {std::string(what), origin(endpoint), origin(previous->Endpoint)});
  } catch (...) {
  }
}

// Takes preferred, else current, else the default address, where blank counts as absent. "host/"
// becomes "host/api", while "host/API//" becomes "host/API". A result passed in again comes back
// unchanged, which ConfigureSdk relies on when it reads back the endpoint it stored earlier.
std::string LicenseClient::ResolveServerEndpoint(std::optional<std::string_view> preferred,
                                                 std::optional<std::string_view> current) {
  std::string base;
  if (preferred && !IsNullOrWhiteSpace(*preferred))
    base = Trim(*preferred);
  else if (!current || IsNullOrWhiteSpace(*current))
    base = detail::DefaultServiceAddress();
  else
    base = Trim(*current);
  // The slashes must go before the suffix test; otherwise "host/api/" would fail it and end up as
  // "host/api//api".
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  if (EndsWithIgnoreCase(base, "/api")) return base;
  return base + "/api";
}

std::optional<std::string> LicenseClient::TryReadDefaultSettingsFile() {
  try {
    // Both files are merged before a name is looked up, so LicensingSecrets from either file wins
    // over LicensingSettings from the other. If one file is invalid, the other gives no key
    // either.
    auto configuration = ReadSettingsFiles();
    for (const char* key : {"LicensingSecrets:ApiKey", "LicensingSettings:ApiKey"}) {
      auto value = configuration.Get(key);
      // A blank value does not end the search; the next name is tried. The value is returned
      // untrimmed.
      if (value && !IsNullOrWhiteSpace(*value)) return value;
    }
  } catch (...) {
    // An unreadable or invalid file gives no key.
  }
  return std::nullopt;
}

std::optional<std::string> LicenseClient::TryGetLoadedApiKey() {
  // An error while getting the key counts as having none, so that configuration goes on with an
  // empty key.
  try {
    auto key = detail::ApiKeyHolder::Get();
    if (key && !IsNullOrWhiteSpace(*key)) return key;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace quenvira
