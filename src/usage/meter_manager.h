#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "logging/held_logger.h"
#include "logging/license_logger.h"
#include "usage/meter_records.h"

namespace quenvira {

// Debits a metered balance by idempotent operations, with retries, and reads the balance.
// Process-wide: no instances; its state is the logger of the client that called last and the
// device identifier, obtained once per process.
struct MeterManager {
  static constexpr std::chrono::milliseconds kDefaultBaseDelay{500};

  // None installs the null logger.
  static void SetLogger(const LoggerPtr& logger);
  // The logger of the moment, for one call.
  static HeldLogger Logger();

  // Re-sends the same operation id after base delay x attempt while the failure passes.
  static MeterConsumeResult ConsumeWithRetryCore(
      const std::string& accountKey, std::optional<std::string> featureName,
      std::optional<std::string> operationId, int quantity, int attempts,
      std::optional<std::chrono::milliseconds> baseDelay, std::optional<std::string> hardwareId,
      const std::stop_token& cancel, ConsumeShortcut* shortcut = nullptr);
  // One request; validation failures return before any request is made. With a shortcut, the
  // answer may be taken by it (see ConsumeShortcut).
  static MeterConsumeResult ConsumeCore(const std::string& accountKey,
                                        const std::optional<std::string>& featureName, int quantity,
                                        const std::optional<std::string>& operationId,
                                        std::optional<std::string> hardwareId,
                                        const std::stop_token& cancel,
                                        ConsumeShortcut* shortcut = nullptr);
  static MeterBalanceResult GetBalanceCore(const std::string& accountKey,
                                           const std::stop_token& cancel,
                                           AnswerShortcut* shortcut = nullptr);

  // The result of one answer of the service (any status), without the transport. A balance
  // answer without a key of its own belongs to the key asked with.
  static MeterConsumeResult ReadConsumeAnswer(int status, std::string_view text);
  static MeterBalanceResult ReadBalanceAnswer(const std::string& accountKey, int status,
                                              std::string_view text);

  // The code of a failed meter answer: the body's "errorCode" (top level or under "data"), else
  // by status.
  static std::string MapStatusToErrorCode(int status, std::string_view text);
  static std::string FriendlyMessage(int status, std::string_view text, const std::string& code);
  static std::optional<std::string> DescribeErrorCode(const std::optional<std::string>& code);
  static std::optional<std::string> TryExtractErrorCode(std::string_view text);

  // The device identifier kept for the process (see platform/device_identifier.h).
  static std::string TryGetHardwareId();
  // A new random UUID text for callers that need a fresh operation id.
  static std::string CreateOperationId();
};

}  // namespace quenvira
