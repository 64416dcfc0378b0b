#include "native/native_api.h"

#include "client/license_client.h"
#include "client/sdk_configuration.h"
#include "logging/console_license_logger.h"
#include "logging/null_license_logger.h"
#include "native/arguments.h"
#include "native/balance_fast_reply.h"
#include "native/client_options.h"
#include "native/client_table.h"
#include "native/consume_arguments_fast_read.h"
#include "native/debit_fast_reply.h"
#include "native/reply.h"
#include "native/reply_payloads.h"
#include "native/report_reply.h"
#include "native/usage_arguments.h"
#include "native/with_client.h"
#include "quenvira/quenvira.h"

namespace quenvira::detail {

std::string NativeApi::Version() {
  return Ok([&](JsonWriter& w) {
    w.Key("version");
    w.String(QV_VERSION_TEXT);
  });
}

std::string NativeApi::CreateClient(const std::optional<std::string>& optionsText) {
  return RunOrErrorReply([&] {
    ClientCreation creation;
    try {
      creation = ReadClientOptions(ReadArgument(optionsText));
    } catch (const ArgumentFault& fault) {
      return Error("InvalidArgument", std::string("Invalid client options: ") + fault.what());
    }
    auto options = std::make_shared<LicenseClientOptions>(std::move(creation.Client));
    if (creation.EnableLogging) {
      SdkConfiguration::SetLogger(std::make_shared<ConsoleLicenseLogger>(
          options->LogLevel.value_or(LicenseLogLevel::Information)));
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

CHeapReply NativeApi::ReportUsage(std::int64_t handle, std::optional<std::string_view> text) {
  // The argument is checked whole before anything is sent, then read and sent a chunk at a time,
  // each chunk's verdicts written straight into the reply.
  CHeapReply streamed;
  std::string reply = WithClient(handle, [&](LicenseClient& client) {
    std::optional<CheckedUsageEvents> events;
    if (auto fault = CheckUsageEventsOrReply(text, events)) return *fault;
    StreamedReportReply verdicts(events->Count(), events->IdBytes());
    const UsageReportResult result = client.ReportUsage(*events, verdicts);
    if (!result.Success && !verdicts.Any())
      return Error(result.ErrorCode.value_or("RequestFailed"),
                   result.Message.value_or("The usage report failed."),
                   NetworkDetail(result.ErrorCode, result.Detail));
    streamed = verdicts.Finish(result);
    return std::string();
  });
  if (!streamed.Empty()) return streamed;
  return reply;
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
                   result.Message.value_or("Reading usage failed."),
                   NetworkDetail(result.ErrorCode, result.Detail));
    return Ok([&](JsonWriter& w) {
      w.Key("usage");
      WriteUsage(w, result);
    });
  });
}

std::string NativeApi::MeterConsume(std::int64_t handle, const std::optional<std::string>& text) {
  return WithClient(handle, [&](LicenseClient& client) {
    ConsumeArguments arguments;
    if (auto fast = text ? FastReadConsumeArguments(*text) : std::nullopt) {
      arguments = std::move(*fast);
    } else {
      try {
        arguments = ParseConsumeArguments(ReadArgument(text));
      } catch (const ArgumentFault& fault) {
        return Error("InvalidArgument", std::string("Invalid consume request: ") + fault.what());
      }
    }
    // Emptiness is the test here: white space passes on to the client's own checks.
    if (!arguments.Feature || arguments.Feature->empty() || !arguments.OperationId ||
        arguments.OperationId->empty() || arguments.Quantity <= 0)
      return Error("InvalidArgument",
                   "feature and operationId are required, and quantity must be at least 1.");
    ConsumeShortcut shortcut{FastConsumeReply, std::nullopt};
    const MeterConsumeResult result =
        client.ConsumeMeterWithRetry(std::move(arguments.Feature), std::move(arguments.OperationId),
                                     arguments.Quantity, 3, std::nullopt, {}, &shortcut);
    if (shortcut.Taken) return std::move(*shortcut.Taken);
    return Ok([&](JsonWriter& w) {
      w.Key("result");
      WriteConsumeResult(w, result);
    });
  });
}

CHeapReply NativeApi::MeterBalance(std::int64_t handle) {
  // The usual answer's reply is written straight into C memory (no copy at the export).
  CHeapReply taken;
  std::string reply = WithClient(handle, [&](LicenseClient& client) {
    AnswerShortcut shortcut{TakeBalanceReply, &taken};
    const MeterBalanceResult result = client.GetBalance({}, &shortcut);
    if (shortcut.Taken) return std::string();
    return Ok([&](JsonWriter& w) {
      w.Key("balance");
      WriteBalanceResult(w, result);
    });
  });
  if (reply.empty() && !taken.Empty()) return taken;
  return reply;
}

}  // namespace quenvira::detail
