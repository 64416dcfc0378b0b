#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "logging/license_logger.h"
#include "transport/request_route.h"

namespace quenvira {

// How a client is made. Filled from the JSON options of qv_client_create.
struct LicenseClientOptions {
  // The key that identifies the customer's account to the service.
  std::string LicenseKey;
  // Base address of the service for this client; takes precedence over the settings.
  std::optional<std::string> ServerEndpoint;
  // The application's key for the service, sent as X-API-KEY.
  std::optional<std::string> ApiKey;
  // Bounds each request of this client; none keeps the HTTP client's 30 seconds.
  std::optional<std::chrono::seconds> Timeout;
  // The client's logger; none makes the client build its default file logger.
  LoggerPtr Logger;
  // The most bytes the pending batches of the durable outbox may take on disk; none: 64 MiB.
  std::optional<std::int64_t> OutboxMaxBytes;
  // The lowest level the default logger writes to its file; none: Debug.
  std::optional<LicenseLogLevel> LogLevel;
  // False keeps the default logger's error entries on the machine; none: they are uploaded.
  std::optional<bool> UploadLogs;
  // The client's proxy and extra CA; null: the system's.
  detail::RoutePtr Route;
};

}  // namespace quenvira
