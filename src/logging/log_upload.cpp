// The upload half of the combined logger: a message at or above the upload threshold is sent to
// the service in the background, and the outcome becomes one more line in the log file.
#include "logging/log_upload.h"

#include <atomic>

#include "client/sdk_configuration.h"
#include "core/background_work.h"
#include "core/utf8.h"
#include "core/worker_pool.h"
#include "logging/combined_license_logger.h"
#include "logging/log_text.h"
#include "logging/sdk_log_entry.h"
#include "platform/device_identifier.h"
#include "platform/paths.h"
#include "transport/http_url.h"
#include "transport/sdk_http_helper.h"
#include "transport/service_request.h"

namespace quenvira {
namespace {

// Uploads wait on the network on pool threads; a burst of errors must not take them all.
constexpr int kMaxUploadsInFlight = 4;
std::atomic<int> uploadsInFlight{0};

std::optional<std::string> HardwareIdPrefix() {
  try {
    auto id = DeviceIdentifier();
    if (!id || IsNullOrWhiteSpace(*id)) return std::nullopt;
    return id->substr(0, 12);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string HttpStatusName(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "SwitchingProtocols";
    case 102:
      return "Processing";
    case 103:
      return "EarlyHints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "NoContent";
    case 300:
      return "MultipleChoices";
    case 301:
      return "MovedPermanently";
    case 302:
      return "Found";
    case 303:
      return "SeeOther";
    case 304:
      return "NotModified";
    case 305:
      return "UseProxy";
    case 306:
      return "Unused";
    case 307:
      return "TemporaryRedirect";
    case 308:
      return "PermanentRedirect";
    case 400:
      return "BadRequest";
    case 401:
      return "Unauthorized";
    case 402:
      return "PaymentRequired";
    case 403:
      return "Forbidden";
    case 404:
      return "NotFound";
    case 405:
      return "MethodNotAllowed";
    case 406:
      return "NotAcceptable";
    case 407:
      return "ProxyAuthenticationRequired";
    case 408:
      return "RequestTimeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "LengthRequired";
    case 412:
      return "PreconditionFailed";
    case 413:
      return "RequestEntityTooLarge";
    case 414:
      return "RequestUriTooLong";
    case 415:
      return "UnsupportedMediaType";
    case 416:
      return "RequestedRangeNotSatisfiable";
    case 417:
      return "ExpectationFailed";
    case 421:
      return "MisdirectedRequest";
    case 422:
      return "UnprocessableEntity";
    case 423:
      return "Locked";
    case 424:
      return "FailedDependency";
    case 426:
      return "UpgradeRequired";
    case 428:
      return "PreconditionRequired";
    case 429:
      return "TooManyRequests";
    case 431:
      return "RequestHeaderFieldsTooLarge";
    case 451:
      return "UnavailableForLegalReasons";
    case 500:
      return "InternalServerError";
    case 501:
      return "NotImplemented";
    case 502:
      return "BadGateway";
    case 503:
      return "ServiceUnavailable";
    case 504:
      return "GatewayTimeout";
    case 505:
      return "HttpVersionNotSupported";
    case 506:
      return "VariantAlsoNegotiates";
    case 507:
      return "InsufficientStorage";
    case 508:
      return "LoopDetected";
    case 510:
      return "NotExtended";
    case 511:
      return "NetworkAuthenticationRequired";
    default:
      return std::to_string(status);
  }
}

void CombinedLicenseLogger::SendToServerAsync(LicenseLogLevel level,
                                              std::optional<std::string_view> message,
                                              const std::exception* failure) {
  constexpr const char* kExceptionLine =
      "Exception occurred while sending log to dashboard server.";
  std::optional<std::string> maskedKey;
  try {
    if (accountKey_ && !IsNullOrWhiteSpace(*accountKey_))
      maskedKey = SdkHttpHelper::MaskKey(*accountKey_);
  } catch (...) {
    maskedKey.reset();
  }
  const auto prefix = HardwareIdPrefix();
  try {
    SdkLogEntry entry;
    entry.TimestampUtc = DateTime::UtcNow();
    entry.Level = LevelName(level);
    if (message) entry.Message = detail::MaskUrlUserInfo(*message);
    if (failure) entry.Exception = detail::MaskUrlUserInfo(DescribeFailure(*failure));
    entry.LicenseKeyMasked = maskedKey;
    entry.App = applicationName_;
    entry.Device = platform::MachineName();
    entry.HardwareIdPrefix = prefix;

    std::string endpoint = SdkConfiguration::ServerBaseEndpoint();
    while (!endpoint.empty() && endpoint.back() == '/')
      endpoint.pop_back();
    // Built now, with the key of the moment; sent later on a pool thread.
    auto request =
        detail::MakeServiceRequest("POST", endpoint + "/sdk/logs", {}, SdkJson::Serialize(entry));

    auto self = weak_from_this().lock();
    auto send = [this, request = std::move(request), kExceptionLine] {
      try {
        // No cancellation of its own, but process exit cuts it short.
        const auto answer =
            detail::SendServiceRequest(request, detail::BackgroundWork::ExitToken());
        if (answer.Status >= 200 && answer.Status <= 299) {
          WriteToFile(LicenseLogLevel::Debug, "Log successfully sent to dashboard server.",
                      nullptr);
        } else {
          const std::string line =
              "Failed to send log to dashboard server. Status: " + HttpStatusName(answer.Status) +
              ", Details: " + detail::OneLogLine(answer.Text);
          WriteToFile(LicenseLogLevel::Warning, line, nullptr);
        }
      } catch (const std::exception& error) {
        WriteToFile(LicenseLogLevel::Warning, kExceptionLine, &error);
      }
    };
    if (!self) {
      // A logger that no shared owner keeps alive cannot outlive a background send.
      send();
      return;
    }
    if (uploadsInFlight.fetch_add(1) >= kMaxUploadsInFlight) {
      uploadsInFlight.fetch_sub(1);
      WriteToFile(LicenseLogLevel::Warning,
                  "Log upload skipped: too many uploads to the dashboard server in flight.",
                  nullptr);
      return;
    }
    detail::WorkerPool::Shared().Post([self, send = std::move(send)] {
      send();
      uploadsInFlight.fetch_sub(1);
    });
  } catch (const std::exception& error) {
    WriteToFile(LicenseLogLevel::Warning, kExceptionLine, &error);
  }
}

}  // namespace quenvira
