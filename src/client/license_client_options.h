#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "logging/license_logger.h"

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
};

}  // namespace quenvira
