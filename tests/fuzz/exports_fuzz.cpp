// Every C export with arguments from the input, through the real exports, against a service
// answered in memory whose statuses and bodies come from the input as well. Every reply must be
// non-NULL, ASCII and a well-formed reply object; a disposed handle stays gone.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/sdk_folders.h"
#include "fuzz_checks.h"
#include "memory_transport.h"
#include "platform/device_identifier.h"
#include "quenvira/quenvira.h"
#include "transport/http_client.h"
#include "usage/retry_delay.h"

using namespace quenvira;
using quenvira::fuzz::Require;

namespace {

// Plays up to eight exported calls per input, with handles, arguments and service answers all
// drawn from the same bytes. The process is prepared once: folders, hooks and a shared HTTP client
// whose in-memory transport g_transport points to without owning it. Each call on a handle first
// gives that transport a new script, then has its reply checked and freed. Handles move from a
// live list to a gone set when disposed, and that record decides what a later reply must say.
fuzz::MemoryTransport* g_transport = nullptr;

// 200 stands twice to be drawn about twice as often as the others, as more code runs behind a
// success.
constexpr int kStatuses[] = {200, 200, 201, 204, 301, 302, 303, 307, 308, 400,
                             401, 402, 403, 404, 408, 409, 422, 429, 500, 503};

std::deque<fuzz::ScriptedAnswer> MakeScript(FuzzedDataProvider& input) {
  std::deque<fuzz::ScriptedAnswer> script(input.ConsumeIntegralInRange(0, 4));
  for (auto& answer : script) {
    answer.Status =
        input.ConsumeBool()
            ? kStatuses[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kStatuses) - 1)]
            : input.ConsumeIntegralInRange(100, 599);
    // Covers all of 300..399, not just the redirects in the table; the text is arbitrary and need
    // not be a URL.
    if (answer.Status >= 300 && answer.Status < 400)
      answer.Location = input.ConsumeRandomLengthString(48);
    answer.Body = input.ConsumeRandomLengthString(1024);
  }
  return script;
}

// The reply's text, checked, then freed.
JsonValue TakeReply(char* reply, const char* what) {
  Require(reply != nullptr, "NULL reply", what);
  // The copy must be made before qv_free, which ends the life of the buffer.
  const std::string text(reply);
  qv_free(reply);
  return fuzz::RequireReply(text);
}

// Reads the success flag by position, so the value must be a reply that TakeReply has checked,
// with the flag as its first member.
bool IsOk(const JsonValue& reply) {
  return reply.Members()[0].second.AsBool();
}

// A successful reply gives an empty string, so comparing it with an expected code fails as it
// should.
std::string ErrorCode(const JsonValue& reply) {
  if (IsOk(reply)) return {};
  return reply.Find("error")->Find("code")->Text();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nothing of a run reaches the real user's folders or the console.
  const auto home = std::filesystem::temp_directory_path() /
                    ("quenvira-fuzz-exports-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  // The exit handler takes no captures, so the path must be static. It is built before the handler
  // is registered and therefore still exists when the handler runs; the client below is built
  // after and is destroyed before the folder is removed.
  static const std::filesystem::path kept = home;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(kept, ignored);
  });
  setenv("HOME", home.c_str(), 1);
  // Set besides HOME because an inherited XDG_DATA_HOME would otherwise still point outside the
  // temporary folder.
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  detail::SetBaseFolderForTesting(home / "app");
  std::filesystem::create_directories(home / "app");
  std::freopen("/dev/null", "w", stdout);
  // If freopen landed on another descriptor, writes made directly to descriptor 1 would still
  // reach the console without this. The fuzzer's own messages use stderr and stay visible.
  dup2(fileno(stdout), 1);

  // Retries go on at once, so a scripted 503 costs no waiting time.
  detail::SetRetryDelayForTesting([](std::chrono::milliseconds, const std::stop_token&) {});
  detail::SetDeviceIdentifierProviderForTesting([] { return std::string("device-1"); });
  auto transport = std::make_unique<fuzz::MemoryTransport>();
  // The pointer is taken before the move, which hands over ownership but leaves the object where
  // it is.
  g_transport = transport.get();
  static detail::HttpClient client(std::move(transport), detail::HttpClientOptions{});
  static detail::ScopedSharedHttpClient shared(client);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<qv_handle> live;
  std::set<qv_handle> gone;

  // A raw number may happen to be live or gone, so the caller looks the handle up afterwards
  // instead of relying on the case. With nothing disposed yet, case 1 falls through to the live
  // handles, and with none of those the handle is 0.
  const auto pickHandle = [&]() -> qv_handle {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return input.ConsumeIntegral<qv_handle>();
      case 1:
        if (!gone.empty()) return *gone.begin();
        [[fallthrough]];
      default:
        return live.empty() ? 0
                            : live[input.ConsumeIntegralInRange<std::size_t>(0, live.size() - 1)];
    }
  };

  for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
    // 5 and 6 have no case of their own and end up in the default, which disposes; 0 and 7 need no
    // handle and are dealt with before one is picked.
    const int op = input.ConsumeIntegralInRange(0, 10);
    if (op == 0) {
      // Mostly a usable client, sometimes whatever the input says.
      const std::string options =
          input.ConsumeBool()
              ? std::string(
                    R"({"licenseKey":"acct-1","serverEndpoint":"https://svc.test/api","apiKey":"app-key")") +
                    (input.ConsumeBool() ? R"(,"enableLogging":true})" : "}")
              : input.ConsumeRandomLengthString(256);
      // The second draw happens only for empty text, so both NULL and "" get tried.
      const bool useNull = options.empty() && input.ConsumeBool();
      const auto reply = TakeReply(qv_client_create(useNull ? nullptr : options.c_str()), "create");
      if (IsOk(reply)) {
        const JsonValue* handle = reply.Find("handle");
        Require(handle && handle->IsNumber(), "create without handle");
        live.push_back(std::stoll(handle->Text()));
      }
      continue;
    }
    if (op == 7) {
      TakeReply(qv_version(), "version");
      continue;
    }
    const qv_handle handle = pickHandle();
    // Both flags are taken before the call, because a dispose changes the two collections.
    const bool known = std::find(live.begin(), live.end(), handle) != live.end();
    const bool disposed = gone.count(handle) != 0;
    g_transport->Script(MakeScript(input));
    const std::string argument = input.ConsumeRandomLengthString(512);
    const char* text = argument.empty() && input.ConsumeBool() ? nullptr : argument.c_str();
    JsonValue reply;
    switch (op) {
      case 1:
        reply = TakeReply(qv_client_report_usage(handle, text), "report");
        break;
      case 2:
        reply = TakeReply(qv_client_usage(handle, text), "usage");
        break;
      case 3:
        reply = TakeReply(qv_client_meter_consume(handle, text), "consume");
        break;
      case 4:
        reply = TakeReply(qv_client_meter_balance(handle), "balance");
        break;
      case 8:
        reply = TakeReply(qv_client_enqueue_usage(handle, text), "enqueue");
        break;
      case 9:
        reply = TakeReply(qv_client_outbox_status(handle), "outbox status");
        break;
      case 10: {
        // Flushes that cannot wait: a flush may otherwise wait out its time-out.
        static const char* const kFlushOptions[] = {R"({"timeoutSeconds":0})",
                                                    R"({"timeoutSeconds":-1})",
                                                    R"({"timeoutSeconds":86401})",
                                                    R"({"timeoutSeconds":"10"})",
                                                    R"({"timeoutSeconds":0.5})",
                                                    "[]",
                                                    "{"};
        // The cast keeps the index from going negative for bytes above 127: byte 255 gives 255 % 7
        // = 3, while a plain signed char would give -1.
        reply = TakeReply(
            qv_client_flush(
                handle,
                kFlushOptions[static_cast<unsigned char>(argument.empty() ? 0 : argument[0]) %
                              std::size(kFlushOptions)]),
            "flush");
        break;
      }
      default:
        reply = TakeReply(qv_client_dispose(handle), "dispose");
        // Success is demanded just for live handles; for others the general reply checks apply,
        // and the check after the switch if the handle was disposed earlier.
        if (known) {
          Require(IsOk(reply), "dispose of a live handle failed");
          live.erase(std::find(live.begin(), live.end(), handle));
          gone.insert(handle);
        }
        break;
    }
    // The dispose that retires a handle is exempt, as the flag predates it, but a second one must
    // fail. This also requires that handle numbers are not reused within an input.
    if (disposed) Require(ErrorCode(reply) == "InvalidHandle", "a disposed handle answered");
  }
  // Leftover clients are closed so they do not pile up over the many inputs one process runs.
  for (qv_handle handle : live)
    TakeReply(qv_client_dispose(handle), "dispose");
  return 0;
}
