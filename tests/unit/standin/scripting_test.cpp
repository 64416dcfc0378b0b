#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <thread>

#include "connection_sockets.h"
#include "stand_in_fixture.h"

namespace quenvira::standin::test {
namespace {

using namespace std::chrono_literals;

TEST_F(StandInTest, ScriptedAnswersAreUsedOnceEachInOrderForTheirPath) {
  service_.Script("/api/meter/balance", ScriptedAnswer::Reply(503));
  ScriptedAnswer html = ScriptedAnswer::Reply(200, "<html>hi</html>");
  html.ContentType = "text/html";
  service_.Script("/api/meter/balance", html);

  auto client = Client();
  const httplib::Headers key = {{"X-License-Key", kKey}};
  auto first = client.Get("/api/meter/balance", key);
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(first->body, "");
  auto second = client.Get("/api/meter/balance", key);
  EXPECT_EQ(second->body, "<html>hi</html>");
  EXPECT_EQ(second->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(Data(client.Get("/api/meter/balance", key)).Find("balance")->Text, "12.50");

  // A scripted status leaves the state alone unless asked to apply the request.
  service_.Script("/api/meter/consume", ScriptedAnswer::Reply(500));
  ScriptedAnswer applied = ScriptedAnswer::Reply(500, R"({"errorCode":"InternalError"})");
  applied.ApplyToState = true;
  service_.Script("/api/meter/consume", applied);
  EXPECT_EQ(Consume("op-1", "export", 1)->status, 500);
  EXPECT_EQ(service_.WalletBalance(kKey), "12.50");
  EXPECT_EQ(Consume("op-1", "export", 1)->body, R"({"errorCode":"InternalError"})");
  EXPECT_EQ(service_.WalletBalance(kKey), "10.00");
  EXPECT_TRUE(Data(Consume("op-1", "export", 1)).Find("idempotentReplay")->Boolean);
}

TEST_F(StandInTest, FailNextAnswersTheStatusForThatManyRequests) {
  service_.FailNext(2, 429, "/api/usage/v1/app/events", R"({"errorCode":"RateLimited"})");
  service_.FailNext(1, 502);  // any path
  EXPECT_EQ(PostEvents(R"({"eventId":"a"})")->status, 429);
  EXPECT_EQ(Client().Get("/api/meter/balance", {{"X-License-Key", kKey}})->status, 502);
  auto second = PostEvents(R"({"eventId":"a"})");
  EXPECT_EQ(second->status, 429);
  EXPECT_EQ(ErrorCode(second), "RateLimited");
  EXPECT_EQ(PostEvents(R"({"eventId":"a"})")->status, 200);

  service_.FailNext(5, 500);
  service_.ClearScripts();
  EXPECT_EQ(Client().Get("/api/meter/balance", {{"X-License-Key", kKey}})->status, 200);
}

TEST_F(StandInTest, DropAfterCommitAppliesTheRequestAndClosesWithoutAnswer) {
  service_.Script("/api/meter/consume", ScriptedAnswer::DropAfterCommit());
  auto dropped = Consume("op-1", "export", 2);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(service_.WalletBalance(kKey), "7.50");
  // The retry with the same id learns the committed outcome.
  auto retry = Data(Consume("op-1", "export", 2));
  EXPECT_TRUE(retry.Find("idempotentReplay")->Boolean);
  EXPECT_EQ(retry.Find("balance")->Text, "7.50");

  service_.Script("/api/usage/v1/app/events", ScriptedAnswer::DropAfterCommit());
  EXPECT_FALSE(PostEvents(R"({"eventId":"e1"})"));
  EXPECT_EQ(*Data(PostEvents(R"({"eventId":"e1"})")).IntegerOf("duplicates"), 1);
}

TEST_F(StandInTest, CutAfterCommitAppliesTheRequestAndEndsTheAnswerMidBody) {
  service_.Script("/api/meter/consume", ScriptedAnswer::CutAfterCommit());
  EXPECT_FALSE(Consume("op-1", "export", 2));  // fewer bytes than the length promised
  EXPECT_EQ(service_.WalletBalance(kKey), "7.50");
  EXPECT_TRUE(Data(Consume("op-1", "export", 2)).Find("idempotentReplay")->Boolean);
}

TEST_F(StandInTest, FaultModeIsSeededAndSparesLogUploads) {
  const auto outcomes = [&](std::uint64_t seed) {
    service_.SetFaultMode(FaultMode{.Seed = seed});
    std::string seen;
    for (int i = 0; i < 40; ++i) {
      auto result = Client().Get("/api/meter/balance", {{"X-License-Key", kKey}});
      seen += result ? std::to_string(result->status) + "," : "x,";
    }
    const FaultCounts counts = service_.Faults();
    EXPECT_EQ(counts.Requests, 40);
    EXPECT_EQ(counts.Dropped + counts.Delayed + counts.Unavailable + counts.RateLimited +
                  counts.Cut + counts.Clean,
              40);
    EXPECT_GT(counts.Dropped, 0);
    return seen;
  };
  EXPECT_EQ(outcomes(7), outcomes(7));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Client().Post("/api/sdk/logs", "{}", "application/json")->status, 200);
  service_.SetFaultMode(std::nullopt);
  EXPECT_EQ(Client().Get("/api/meter/balance", {{"X-License-Key", kKey}})->status, 200);
}

TEST_F(StandInTest, DelayedAnswerArrivesAfterCommittingOrTimesTheClientOut) {
  service_.Script("/api/meter/consume", ScriptedAnswer::Delayed(50ms));
  EXPECT_EQ(Consume("op-1", "export", 1)->status, 200);

  service_.Script("/api/meter/consume", ScriptedAnswer::Delayed(30s));
  auto client = Client();
  client.set_read_timeout(0, 200'000);
  auto timed_out = client.Post("/api/meter/consume",
                               R"({"licenseKey":"KEY-0001","featureName":"export",)"
                               R"("idempotencyKey":"op-2","quantity":1})",
                               "application/json");
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(service_.WalletBalance(kKey), "7.50");
  // Stop does not wait out the remaining delay (the test would time out otherwise).
}

TEST_F(StandInTest, RequestLogKeepsWhatArrivedAndTellsConnectionsApart) {
  httplib::Client kept("127.0.0.1", service_.Port());
  kept.set_keep_alive(true);
  kept.Get("/api/meter/balance?x=a%3Ab&y=1", {{"X-License-Key", kKey}, {"X-API-KEY", "app"}});
  kept.Post("/api/sdk/logs", R"({"Level":"Error"})", "application/json");
  Client().Get("/api/nowhere");

  const auto log = service_.Requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Method, "GET");
  EXPECT_EQ(log[0].Path, "/api/meter/balance");
  EXPECT_EQ(log[0].Query, "x=a%3Ab&y=1");
  EXPECT_EQ(log[0].Header("x-api-key"), "app");
  EXPECT_EQ(log[0].Header("X-Hardware-Id"), std::nullopt);
  EXPECT_EQ(log[1].Body, R"({"Level":"Error"})");
  EXPECT_EQ(log[0].RemotePort, log[1].RemotePort);
  EXPECT_NE(log[1].RemotePort, log[2].RemotePort);
  EXPECT_EQ(service_.RequestsTo("/api/sdk/logs").size(), 1u);

  service_.ClearRequests();
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(StandInTest, UnknownPathsAndMethodsAndLogBodies) {
  auto client = Client();
  EXPECT_EQ(client.Get("/api/nowhere")->status, 404);
  EXPECT_EQ(client.Get("/api/meter/consume")->status, 405);
  EXPECT_EQ(client.Post("/api/sdk/logs", "{}", "application/json")->status, 200);
  EXPECT_EQ(client.Post("/api/sdk/logs", "not json", "text/plain")->status, 400);
}

TEST_F(StandInTest, AcceptedSocketsHaveNoDelaySet) {
  httplib::Client kept("127.0.0.1", service_.Port());
  kept.set_keep_alive(true);
  ASSERT_TRUE(kept.Get("/api/meter/balance", {{"X-License-Key", kKey}}));
  const auto sockets = detail::FindConnectionSockets(service_.Port());
  ASSERT_FALSE(sockets.empty());
  for (int fd : sockets) {
    int value = 0;
    socklen_t size = sizeof value;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size), 0);
    EXPECT_NE(value, 0);
  }
}

class ApiKeyTest : public StandInTest {
  void Customize(StandInOptions& options) override { options.ApiKey = "app-key"; }
};

TEST_F(ApiKeyTest, RequestsWithoutTheApiKeyAreUnauthorized) {
  auto client = Client();
  auto missing = client.Get("/api/meter/balance", {{"X-License-Key", kKey}});
  EXPECT_EQ(missing->status, 401);
  EXPECT_EQ(ErrorCode(missing), "Unauthorized");
  EXPECT_EQ(
      client.Get("/api/meter/balance", {{"X-License-Key", kKey}, {"X-API-KEY", "app-key"}})->status,
      200);
}

class HttpsTest : public StandInTest {
  void Customize(StandInOptions& options) override { options.Https = true; }
};

TEST_F(HttpsTest, ServesTlsWithACertificateItsCaSigned) {
  EXPECT_EQ(service_.BaseUrl(), "https://127.0.0.1:" + std::to_string(service_.Port()) + "/api");
  ASSERT_FALSE(service_.CaCertificatePath().empty());
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    httplib::SSLClient client(host, service_.Port());
    client.set_ca_cert_path(service_.CaCertificatePath().c_str());
    client.enable_server_certificate_verification(true);
    auto result = client.Get("/api/meter/balance", {{"X-License-Key", kKey}});
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
  }
  // Without trusting the CA the handshake fails.
  httplib::SSLClient untrusted("127.0.0.1", service_.Port());
  untrusted.enable_server_certificate_verification(true);
  EXPECT_FALSE(untrusted.Get("/api/meter/balance"));

  // Dropping works under TLS too.
  service_.Script("/api/meter/consume", ScriptedAnswer::DropAfterCommit());
  httplib::SSLClient client("127.0.0.1", service_.Port());
  client.set_ca_cert_path(service_.CaCertificatePath().c_str());
  EXPECT_FALSE(client.Post("/api/meter/consume",
                           R"({"licenseKey":"KEY-0001","featureName":"export",)"
                           R"("idempotencyKey":"op","quantity":1})",
                           "application/json"));
  EXPECT_EQ(service_.WalletBalance(kKey), "10.00");
}

TEST(StandInLifecycle, RequestLogCanBeTurnedOffWhileScriptsStillApply) {
  StandInService service;
  StandInOptions options;
  options.RecordRequests = false;
  service.Start(options);
  service.FailNext(1, 503);
  httplib::Client client("127.0.0.1", service.Port());
  EXPECT_EQ(client.Get("/api/sdk/logs")->status, 503);
  EXPECT_TRUE(service.Requests().empty());
}

TEST(StandInLifecycle, StopsPromptlyWithIdleKeptAliveConnectionsAndRestarts) {
  StandInService service;
  service.Start({});
  httplib::Client kept("127.0.0.1", service.Port());
  kept.set_keep_alive(true);
  ASSERT_TRUE(kept.Get("/api/sdk/logs"));
  const auto before = std::chrono::steady_clock::now();
  service.Stop();
  // Far below the 5 s keep-alive wait that would otherwise hold the worker.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  service.Start({});
  EXPECT_TRUE(httplib::Client("127.0.0.1", service.Port()).Get("/api/sdk/logs"));
}

}  // namespace
}  // namespace quenvira::standin::test
