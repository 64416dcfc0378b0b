// qv_set_log_handler and the creation options "logLevel" and "uploadLogs".
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "c_api.h"
#include "stand_in_service.h"

namespace quenvira::test {
namespace {

using namespace std::chrono_literals;

constexpr char kKey[] = "LOGS-KEY-0000-3333";

struct Received {
  std::mutex lock;
  std::vector<std::pair<int, std::string>> lines;
  std::vector<std::string> Texts() {
    std::lock_guard guard(lock);
    std::vector<std::string> texts;
    for (const auto& line : lines)
      texts.push_back(line.second);
    return texts;
  }
};

void Collect(int level, const char* text, void* context) {
  auto* received = static_cast<Received*>(context);
  std::lock_guard guard(received->lock);
  received->lines.emplace_back(level, text);
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& what) {
  for (const auto& line : lines)
    if (line.find(what) != std::string::npos) return true;
  return false;
}

class LogOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::StandInOptions options;
    standin::WalletConfig wallet;
    wallet.LicenseKey = kKey;
    wallet.Balance = "10.00";
    options.Wallets.push_back(wallet);
    service.Start(options);
  }
  void TearDown() override { qv_set_log_handler(nullptr, nullptr); }
  // A client with logging on reads its balance once (configuring the library).
  std::string ReadBalance(const std::string& more) {
    const std::string options = "{\"licenseKey\":\"" + std::string(kKey) +
                                "\",\"enableLogging\":true,\"serverEndpoint\":\"" +
                                service.BaseUrl() + "\"" + more + "}";
    const auto handle = HandleOf(Take(qv_client_create(options.c_str())));
    EXPECT_NE(handle, 0);
    std::string reply = Take(qv_client_meter_balance(handle));
    qv_free(qv_client_dispose(handle));
    return reply;
  }

  standin::StandInService service;
};

TEST_F(LogOptions, TheHandlerGetsTheConsoleLinesAtTheChosenLevel) {
  Received received;
  qv_set_log_handler(Collect, &received);
  ReadBalance("");
  auto lines = received.Texts();
  EXPECT_TRUE(AnyContains(
      lines, "] [INFORMATION] Quenvira: SDK initialized. Endpoint: " + service.BaseUrl()))
      << (lines.empty() ? "no line" : lines[0]);
  EXPECT_FALSE(AnyContains(lines, "[DEBUG"));  // the console's default: Information and up
  for (const auto& line : lines)
    EXPECT_FALSE(line.ends_with("\n") || line.ends_with("\r")) << line;
  {
    std::lock_guard guard(received.lock);
    for (const auto& [level, text] : received.lines)
      if (text.find("[INFORMATION]") != std::string::npos) {
        EXPECT_EQ(level, QV_LOG_INFORMATION);
      }
    received.lines.clear();
  }

  ReadBalance(R"(,"logLevel":"debug")");
  EXPECT_TRUE(AnyContains(received.Texts(), "] [DEBUG      ] Quenvira: SDK settings applied."));

  // Removed: nothing more reaches it.
  qv_set_log_handler(nullptr, nullptr);
  {
    std::lock_guard guard(received.lock);
    received.lines.clear();
  }
  ReadBalance("");
  EXPECT_TRUE(received.Texts().empty());
}

TEST_F(LogOptions, AHandlerMaySeeLinesOfManyThreadsAndBeRemovedWhileTheyLog) {
  Received received;
  qv_set_log_handler(Collect, &received);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { ReadBalance(R"(,"logLevel":"Trace")"); });
  std::this_thread::sleep_for(5ms);
  qv_set_log_handler(nullptr, nullptr);
  const std::size_t atRemoval = received.Texts().size();
  for (auto& thread : threads)
    thread.join();
  // Once the removal returned, no line was added to what the handler had got.
  EXPECT_EQ(received.Texts().size(), atRemoval);
}

TEST_F(LogOptions, UploadLogsFalseKeepsErrorEntriesOnTheMachine) {
  for (const bool upload : {false, true}) {
    service.ClearRequests();
    service.Script("/api/meter/balance", standin::ScriptedAnswer::CutAfterCommit());
    const std::string reply =
        ReadBalance(upload ? std::string() : std::string(R"(,"uploadLogs":false)"));
    EXPECT_NE(reply.find("NetworkError"), std::string::npos) << reply;
    // An upload leaves in the background: give it time to arrive.
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (upload && service.RequestsTo("/api/sdk/logs").empty() &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    if (!upload) std::this_thread::sleep_for(500ms);
    EXPECT_EQ(service.RequestsTo("/api/sdk/logs").empty(), !upload) << "uploadLogs " << upload;
  }
}

TEST_F(LogOptions, RefusedValuesAreInvalidOptions) {
  const struct {
    const char* options;
    const char* message;
  } cases[] = {
      {R"({"logLevel":"Verbose"})",
       "logLevel must be one of Trace, Debug, Information, Warning, Error, Critical."},
      {R"({"logLevel":3})",
       "logLevel must be one of Trace, Debug, Information, Warning, Error, Critical."},
      {R"({"uploadLogs":"false"})", "uploadLogs must be true or false."},
      {R"({"uploadLogs":0})", "uploadLogs must be true or false."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Take(qv_client_create(c.options)),
              std::string(R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid )"
                          R"(client options: )") +
                  c.message + "\"}}")
        << c.options;
  EXPECT_EQ(HandleOf(Take(qv_client_create(R"({"logLevel":null,"uploadLogs":null})"))), 1);
}

}  // namespace
}  // namespace quenvira::test
