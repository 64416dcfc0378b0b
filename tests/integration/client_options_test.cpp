#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "c_api.h"
#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "test_sockets.h"

namespace quenvira::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "OPTIONS-KEY-0001";

// Accepts connections in the kernel's backlog and never answers them: every request waits until
// its time-out.
class SilentService {
 public:
  SilentService() {
    listener_ = ListenOnLoopback(64, port_);
    if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on loopback");
  }
  ~SilentService() { CloseSocket(listener_); }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }

 private:
  Socket listener_ = kNoSocket;
  int port_ = 0;
};

std::string Options(const std::string& endpoint, const std::string& more = {}) {
  return std::string(R"({"licenseKey":")") + kKey + R"(","serverEndpoint":")" + endpoint + "\"" +
         more + "}";
}

TEST(ClientOptions, TimeoutSecondsMustBeAWholeNumberFrom1To300) {
  const std::string refused =
      R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid client options: )"
      R"(timeoutSeconds must be a whole number from 1 to 300."}})";
  const long long before = HandleOf(Take(qv_client_create(R"({"timeoutSeconds":1})")));
  ASSERT_GT(before, 0);
  for (const char* value :
       {"0", "301", "-5", "1.5", "10.0", "1e1", "\"10\"", "true", "[30]", "9223372036854775808"}) {
    SCOPED_TRACE(value);
    const std::string options = std::string(R"({"timeoutSeconds":)") + value + "}";
    EXPECT_EQ(Take(qv_client_create(options.c_str())), refused);
  }
  // Refusals use up no handle; null and absent mean the default.
  long long next = before + 1;
  for (const char* options : {R"({"timeoutSeconds":300})", R"({"timeoutSeconds":null})", "{}"}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(HandleOf(Take(qv_client_create(options))), next++);
  }
}

// A key goes into a header of every request: with a control character in what is sent of it (the
// trimmed text), no request could ever be sent, so the key is refused when the client is made.
TEST(ClientOptions, KeysWithAControlCharacterAreRefusedUpFront) {
  standin::StandInService service;
  standin::StandInOptions config;
  config.Wallets.push_back(Wallet(kKey, "10.00"));
  service.Start(config);
  const std::string endpoint = R"(,"serverEndpoint":")" + service.BaseUrl() + "\"";
  const long long before = HandleOf(Take(qv_client_create("{}")));
  ASSERT_GT(before, 0);
  for (const char* member : {"licenseKey", "apiKey"}) {
    const std::string refused =
        R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid client options: )" +
        std::string(member) + R"( must not contain control characters."}})";
    for (const char* value :
         {R"(KEY-1\r\nX-Injected: 1)",
          R"(KEY-1\n)"
          "X",
          R"(KEY\u0000X)", R"(KEY\tX)", R"(KEY\u0001)", R"(KEY\u007F)", R"(\u0002KEY)"}) {
      SCOPED_TRACE(std::string(member) + " " + value);
      const std::string options =
          std::string(R"({")") + member + R"(":")" + value + "\"" + endpoint + "}";
      EXPECT_EQ(Take(qv_client_create(options.c_str())), refused);
    }
  }
  // Refusals use up no handle. Control characters among the blanks trimmed away are no fault: a
  // report sends the trimmed key, and it is counted.
  long long next = before + 1;
  int event = 0;
  for (const char* keys : {R"("licenseKey":"OPTIONS-KEY-0001\n")",
                           R"("licenseKey":" \tOPTIONS-KEY-0001\r\n","apiKey":"\tsecret\r\n")"}) {
    SCOPED_TRACE(keys);
    const std::string options = std::string("{") + keys + endpoint + "}";
    const long long handle = HandleOf(Take(qv_client_create(options.c_str())));
    ASSERT_EQ(handle, next++);
    const std::string events =
        R"([{"eventId":"trimmed-)" + std::to_string(++event) + R"(","inputTokens":1}])";
    const std::string report = Take(qv_client_report_usage(handle, events.c_str()));
    EXPECT_NE(report.find(R"("accepted":1)"), std::string::npos) << report;
    Take(qv_client_dispose(handle));
  }
}

TEST(ClientOptions, EveryRequestCarriesTheUserAgent) {
  standin::StandInService service;
  standin::StandInOptions config;
  config.Wallets.push_back(Wallet(kKey, "10.00"));
  config.Prices["export"] = "1.00";
  service.Start(config);
  const long long handle = HandleOf(
      Take(qv_client_create(Options(service.BaseUrl(), R"(,"timeoutSeconds":5)").c_str())));
  Take(qv_client_report_usage(handle, R"([{"eventId":"ua-1","inputTokens":1}])"));
  Take(qv_client_usage(handle, nullptr));
  Take(qv_client_meter_consume(handle, R"({"feature":"export","operationId":"ua-op"})"));
  Take(qv_client_meter_balance(handle));

  const std::regex agent(std::string("quenvira-native/") + QV_VERSION_TEXT +
                         R"( \((Linux|Windows); [A-Za-z0-9_]+\))");
  const auto requests = service.Requests();
  std::set<std::string> paths;
  for (const auto& request : requests) {
    SCOPED_TRACE(request.Path);
    paths.insert(request.Path);
    EXPECT_TRUE(std::regex_match(request.Header("User-Agent").value_or(""), agent))
        << request.Header("User-Agent").value_or("(none)");
  }
  EXPECT_EQ(paths, (std::set<std::string>{"/api/usage/v1/app/events", "/api/usage/v1/app/usage",
                                          "/api/meter/consume", "/api/meter/balance"}));
}

// Both clients share one endpoint and the one process-wide HTTP client: the time-out is each
// request's own.
TEST(ClientOptions, ATimeOutBoundsOnlyTheRequestsOfItsClient) {
  standin::StandInService service;
  standin::StandInOptions config;
  config.Wallets.push_back(Wallet(kKey, "10.00"));
  service.Start(config);
  service.Script("/api/meter/balance", standin::ScriptedAnswer::Delayed(2500ms));
  service.Script("/api/meter/balance", standin::ScriptedAnswer::Delayed(2500ms));
  const long long hasty = HandleOf(
      Take(qv_client_create(Options(service.BaseUrl(), R"(,"timeoutSeconds":1)").c_str())));
  const long long patient = HandleOf(Take(qv_client_create(Options(service.BaseUrl()).c_str())));

  const auto started = Clock::now();
  auto late =
      std::async(std::launch::async, [&] { return Take(qv_client_meter_balance(patient)); });
  const std::string early = Take(qv_client_meter_balance(hasty));
  const auto hastyTook = Clock::now() - started;
  EXPECT_NE(early.find(R"("success":false)"), std::string::npos) << early;
  EXPECT_GE(hastyTook, 900ms);
  EXPECT_LT(hastyTook, 2400ms);
  const std::string answered = late.get();
  EXPECT_NE(answered.find(R"("success":true)"), std::string::npos) << answered;
}

// Against a service that never answers, each call ends after its attempts times the time-out plus
// the waits between them (0.5 s and 1.0 s for the calls that retry).
TEST(ClientOptions, ACallBlocksAtMostAttemptsTimesTheTimeOutPlusTheWaits) {
  SilentService silent;
  const std::string options = Options(silent.BaseUrl(), R"(,"timeoutSeconds":1)");
  struct Call {
    const char* name;
    std::chrono::milliseconds bound;
    std::string (*run)(long long handle);
  } calls[] = {
      {"report usage", 4500ms,
       [](long long h) { return Take(qv_client_report_usage(h, R"([{"eventId":"t-1"}])")); }},
      {"usage totals", 1000ms, [](long long h) { return Take(qv_client_usage(h, nullptr)); }},
      {"meter consume", 4500ms,
       [](long long h) {
         return Take(qv_client_meter_consume(h, R"({"feature":"export","operationId":"t-op"})"));
       }},
      {"meter balance", 1000ms, [](long long h) { return Take(qv_client_meter_balance(h)); }},
  };
  std::vector<std::future<std::pair<std::chrono::milliseconds, std::string>>> runs;
  for (const auto& call : calls) {
    const long long handle = HandleOf(Take(qv_client_create(options.c_str())));
    runs.push_back(std::async(std::launch::async, [handle, run = call.run] {
      const auto started = Clock::now();
      std::string reply = run(handle);
      return std::make_pair(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started),
          std::move(reply));
    }));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(calls[i].name);
    const auto [took, reply] = runs[i].get();
    std::cout << calls[i].name << ": " << took.count() << " ms (bound " << calls[i].bound.count()
              << " ms)\n";
    EXPECT_TRUE(reply.find(R"("ok":false)") != std::string::npos ||
                reply.find(R"("success":false)") != std::string::npos)
        << reply;
    EXPECT_GE(took, calls[i].bound - 100ms);
    EXPECT_LT(took, calls[i].bound + 1500ms);
  }
}

}  // namespace
}  // namespace quenvira::test
