#include "native/native_api.h"

#include <chrono>

#include "client/license_client.h"
#include "client/sdk_configuration.h"
#include "logging/console_license_logger.h"
#include "logging/null_license_logger.h"
#include "native/arguments.h"
#include "native/balance_fast_reply.h"
#include "native/client_table.h"
#include "native/payload_writers.h"
#include "native/reply.h"
#include "native/usage_arguments.h"
#include "native/with_client.h"
#include "quenvira/quenvira.h"

namespace quenvira::detail {
namespace {

// "timeoutSeconds": absent or null keeps the transport's 30 seconds; anything but a whole number
// from 1 to 300 is refused rather than ignored, since a caller who sets it relies on the bound.
std::optional<std::chrono::seconds> TimeoutOption(const JsonValue& root) {
  const JsonValue* member = root.Find("timeoutSeconds");
  if (!member || member->IsNull()) return std::nullopt;
  const std::optional<std::int64_t> seconds =
      member->IsNumber() ? ParseInt64(member->Text()) : std::nullopt;
  if (!seconds || *seconds < 1 || *seconds > 300)
    throw ArgumentFault("timeoutSeconds must be a whole number from 1 to 300.");
  return std::chrono::seconds(*seconds);
}

// "outboxMaxBytes": a whole number of bytes above 0; another JSON type leaves the default.
std::optional<std::int64_t> OutboxMaxBytesOption(const JsonValue& root) {
  const JsonValue* member = root.Find("outboxMaxBytes");
  if (!member || !member->IsNumber()) return std::nullopt;
  const auto bytes = ParseInt64(member->Text());
  if (!bytes || *bytes < 1)
    throw ArgumentFault("outboxMaxBytes must be a whole number of bytes above 0.");
  return bytes;
}

}  // namespace

std::string NativeApi::Version() {
  return Ok([&](JsonWriter& w) {
    w.Key("version");
    w.String(QV_VERSION_TEXT);
  });
}

std::string NativeApi::CreateClient(const std::optional<std::string>& optionsText) {
  return RunOrErrorReply([&] {
    JsonValue root;
    std::optional<std::chrono::seconds> timeout;
    std::optional<std::int64_t> outboxMaxBytes;
    try {
      root = ReadArgument(optionsText);
      timeout = TimeoutOption(root);
      outboxMaxBytes = OutboxMaxBytesOption(root);
    } catch (const ArgumentFault& fault) {
      return Error("InvalidArgument", std::string("Invalid client options: ") + fault.what());
    }
    auto options = std::make_shared<LicenseClientOptions>();
    options->LicenseKey = StringMember(root, "licenseKey").value_or("");
    options->ServerEndpoint = StringMember(root, "serverEndpoint");
    options->ApiKey = StringMember(root, "apiKey");
    options->Timeout = timeout;
    options->OutboxMaxBytes = outboxMaxBytes;
    const JsonValue* logging = root.Find("enableLogging");
    const bool enableLogging = logging && logging->IsBool() && logging->AsBool();
    if (enableLogging) {
      SdkConfiguration::SetLogger(
          std::make_shared<ConsoleLicenseLogger>(LicenseLogLevel::Information));
    } else {
      options->Logger = NullLicenseLogger::Instance();
      SdkConfiguration::SetLogger(NullLicenseLogger::Instance());
    }
    const std::int64_t handle = ClientTable::Shared().NextHandle();
    auto client = std::make_shared<LicenseClient>(options);
    ClientTable::Shared().Add(handle, client);
    // What an earlier run left in this client's outbox starts on its way.
    client->StartOutboxIfPending();
    return Ok([&](JsonWriter& w) {
      w.Key("handle");
      w.Int(handle);
    });
  });
}

std::string NativeApi::Dispose(std::int64_t handle) {
  auto client = ClientTable::Shared().Remove(handle);
  if (!client) return InvalidHandle(handle);
  return RunOrErrorReply([&] {
    client->Dispose();
    return Ok();
  });
}

std::string NativeApi::ReportUsage(std::int64_t handle, std::optional<std::string_view> text) {
  return WithClient(handle, [&](LicenseClient& client) {
    std::vector<UsageEvent> events;
    if (auto fault = ReadUsageEventsOrReply(text, events)) return *fault;
    const UsageReportResult result = client.ReportUsage(std::move(events));
    if (!result.Success && result.Results.empty())
      return Error(result.ErrorCode.value_or("RequestFailed"),
                   result.Message.value_or("The usage report failed."));
    return Ok([&](JsonWriter& w) {
      w.Key("result");
      WriteReportResult(w, result);
    });
  });
}

std::string NativeApi::Usage(std::int64_t handle, const std::optional<std::string>& text) {
  return WithClient(handle, [&](LicenseClient& client) {
    std::optional<DateTime> from, to;
    try {
      const JsonValue root = ReadArgument(text);
      from = DateMember(root, "from");
      to = DateMember(root, "to");
    } catch (const ArgumentFault& fault) {
      return Error("InvalidArgument", std::string("Invalid usage query: ") + fault.what());
    }
    const LicenseUsageResult result = client.GetUsage(from, to);
    if (!result.Success)
      return Error(result.ErrorCode.value_or("RequestFailed"),
                   result.Message.value_or("Reading usage failed."));
    return Ok([&](JsonWriter& w) {
      w.EscapedKey(WireName(R"("usage")"));
      WriteUsage(w, result);
    });
  });
}

std::string NativeApi::MeterConsume(std::int64_t handle, const std::optional<std::string>& text) {
  return WithClient(handle, [&](LicenseClient& client) {
    ConsumeArguments arguments;
    try {
      arguments = ParseConsumeArguments(ReadArgument(text));
    } catch (const ArgumentFault& fault) {
      return Error("InvalidArgument", std::string("Invalid consume request: ") + fault.what());
    }
    // Emptiness is the test here: white space passes on to the client's own checks.
    if (!arguments.Feature || arguments.Feature->empty() || !arguments.OperationId ||
        arguments.OperationId->empty() || arguments.Quantity <= 0)
      return Error("InvalidArgument",
                   "feature and operationId are required, and quantity must be at least 1.");
    const MeterConsumeResult result = client.ConsumeMeterWithRetry(
        arguments.Feature, arguments.OperationId, arguments.Quantity, 3, std::nullopt);
    return Ok([&](JsonWriter& w) {
      w.EscapedKey(WireName(R"("result")"));
      WriteConsumeResult(w, result);
    });
  });
}

std::string NativeApi::MeterBalance(std::int64_t handle) {
  return WithClient(handle, [&](LicenseClient& client) {
    AnswerShortcut shortcut{FastBalanceReply, std::nullopt};
    const MeterBalanceResult result = client.GetBalance({}, &shortcut);
    if (shortcut.Taken) return std::move(*shortcut.Taken);
    return Ok([&](JsonWriter& w) {
      w.EscapedKey(WireName(R"("balance")"));
      WriteBalanceResult(w, result);
    });
  });
}

}  // namespace quenvira::detail
