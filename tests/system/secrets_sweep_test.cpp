// The secrets sweep: every operation of the C interface with logging on, with a recognisable API
// key and account key, and with failures forced so that Error lines and their uploads happen.
// Afterwards the console output, every file the run left, every request the service received and
// every reply are searched: the account key may appear only where the service needs it (the
// X-License-Key header of the usage and balance requests, "licenseKey" of a consume body) and the
// API key only in the X-API-KEY header, and then in no form at all (case, JSON or URL escaping,
// base64, or any 8 of its characters in a row).
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "json/json_writer.h"
#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "system_fixture.h"
#include "transport/service_request.h"

namespace quenvira::test {
namespace {

using namespace std::chrono_literals;

// Letters that every escaping rewrites, so that each form differs from the plain text.
constexpr char kApiKey[] = "QvApi+Key/7f3a9c1e5b2d=4680&aa11";
constexpr char kAccountKey[] = "QVACCT-0F9E-8D7C-6B5A-4321";

std::string Lower(std::string text) {
  for (auto& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Base64(std::string_view in, bool url) {
  const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (i + 1 < in.size()) out += alphabet[(n >> 6) & 63];
    if (i + 2 < in.size()) out += alphabet[n & 63];
  }
  return out;
}

// Every text in which the API key would be recognised, lower-cased for the search: the whole key
// escaped or encoded in each way, and any 8 of its characters in a row (a masked key shows 4 and
// 4).
std::vector<std::string> ApiKeyForms() {
  std::string json;
  AppendJsonString(json, kApiKey);
  std::vector<std::string> forms = {kApiKey, json.substr(1, json.size() - 2),
                                    detail::EscapeDataString(kApiKey), Base64(kApiKey, false),
                                    Base64(kApiKey, true)};
  const std::string key = kApiKey;
  for (std::size_t i = 0; i + 8 <= key.size(); ++i)
    forms.push_back(key.substr(i, 8));
  for (auto& form : forms)
    form = Lower(form);
  return forms;
}

struct Place {
  std::string Where;
  std::string Text;
};

constexpr char kEvents[] = R"([{"eventId":"e1","model":"m","inputTokens":3},{"eventId":"e2"}])";
constexpr char kConsume[] = R"({"feature":"export","operationId":"op-1","quantity":1})";
constexpr char kUsage[] = R"({"from":"2020-01-01","to":"2030-01-01"})";

class SecretsSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::SetRetryDelayForTesting([](std::chrono::milliseconds, const std::stop_token&) {});
    standin::StandInOptions options = OneWallet(Wallet(kAccountKey, "3.00", "1.00"), "1.00");
    options.ApiKey = kApiKey;
    service.Start(options);
  }

  qv_handle Create(const std::string& extra) {
    const std::string options = std::string(R"({"licenseKey":")") + kAccountKey +
                                R"(","serverEndpoint":")" + service.BaseUrl() +
                                R"(","enableLogging":true)" + extra + "}";
    const JsonValue reply = Keep("create", qv_client_create(options.c_str()));
    EXPECT_TRUE(IsOk(reply));
    return IsOk(reply) ? std::stoll(reply.Find("handle")->Text()) : 0;
  }
  JsonValue Keep(const std::string& what, char* reply) {
    replies.push_back({"reply of " + what, Take(reply)});
    return Parse(replies.back().Text);
  }
  // Uploads run in the background: wait until their number stops growing.
  void SettleUploads() {
    std::size_t seen = 0;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(50ms);
      const std::size_t now = service.RequestsTo("/api/sdk/logs").size();
      if (now == seen && i > 5) break;
      seen = now;
    }
  }

  // The console's output and every file the run left but the settings file, which holds the key.
  std::size_t AddConsoleAndFiles(const std::filesystem::path& consoleFile,
                                 std::vector<Place>& places) {
    places.push_back({"console", ReadFile(consoleFile)});
    EXPECT_NE(places.back().Text.find("Quenvira:"), std::string::npos) << "no console output";
    std::size_t logFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(environment.Root())) {
      if (!entry.is_regular_file() || entry.path().filename() == "appsettings.json" ||
          entry.path() == consoleFile)
        continue;
      if (entry.path().extension() == ".log") ++logFiles;
      places.push_back({entry.path().string(), ReadFile(entry.path())});
    }
    EXPECT_GT(logFiles, 0u) << "no log file was written";
    return logFiles;
  }

  static void ExpectNoKeyIn(const std::vector<Place>& places) {
    const auto apiForms = ApiKeyForms();
    for (const Place& place : places) {
      EXPECT_EQ(place.Text.find(kAccountKey), std::string::npos)
          << "account key in " << place.Where << ":\n"
          << place.Text;
      const std::string lower = Lower(place.Text);
      for (const std::string& form : apiForms)
        EXPECT_EQ(lower.find(form), std::string::npos)
            << "API key (" << form << ") in " << place.Where << ":\n"
            << place.Text;
    }
  }

  void CallEverything(qv_handle h) {
    Keep("report", qv_client_report_usage(h, kEvents));
    Keep("usage", qv_client_usage(h, kUsage));
    Keep("consume", qv_client_meter_consume(h, kConsume));
    Keep("balance", qv_client_meter_balance(h));
  }

  SystemEnvironment environment{2000ms};
  standin::StandInService service;
  std::vector<Place> replies;
};

TEST_F(SecretsSweep, NoKeyLeavesWhereItIsNotNeeded) {
  const auto consoleFile = environment.Root() / "console.txt";
  CapturedConsole console(consoleFile);
  const std::string events = kEvents, consume = kConsume, usage = kUsage;

  // The API key from the client's options; a second client finds it in the settings file.
  const qv_handle client = Create(std::string(R"(,"apiKey":")") + kApiKey + "\"");
  {
    std::ofstream(environment.Root() / "app" / "appsettings.json")
        << R"({"LicensingSecrets":{"ApiKey":")" << kApiKey << R"("}})";
  }
  const qv_handle fromFile = Create("");
  for (qv_handle h : {client, fromFile}) {
    CallEverything(h);  // clean calls
    // Service errors (retried and not), each path.
    service.FailNext(3, 500, "", R"({"errorCode":"InternalError","message":"boom"})");
    Keep("report 500", qv_client_report_usage(h, events.c_str()));
    service.FailNext(1, 401);
    Keep("usage 401", qv_client_usage(h, usage.c_str()));
    service.FailNext(1, 409, "", R"({"errorCode":"IdempotencyConflict"})");
    Keep("consume 409", qv_client_meter_consume(h, consume.c_str()));
    Keep("consume 402", qv_client_meter_consume(
                            h, R"({"feature":"export","operationId":"op-big","quantity":50})"));
    service.FailNext(1, 404, "/api/meter/balance");
    Keep("balance 404", qv_client_meter_balance(h));
    // Failures of the connection: Error lines, and with them uploads.
    for (const char* path : {"/api/usage/v1/app/events", "/api/meter/consume", "/api/meter/balance",
                             "/api/usage/v1/app/usage"}) {
      for (int i = 0; i < 8; ++i)
        service.Script(path, standin::ScriptedAnswer::DropAfterCommit());
    }
    Keep("report dropped", qv_client_report_usage(h, events.c_str()));
    Keep("consume dropped", qv_client_meter_consume(h, consume.c_str()));
    Keep("balance dropped", qv_client_meter_balance(h));
    Keep("usage dropped", qv_client_usage(h, usage.c_str()));
    service.ClearScripts();
    service.Script("/api/meter/balance", standin::ScriptedAnswer::CutAfterCommit());
    Keep("balance cut", qv_client_meter_balance(h));
    // Faulty arguments.
    Keep("report bad", qv_client_report_usage(h, "{\"events\":[1]}"));
    Keep("consume bad", qv_client_meter_consume(h, "{\"feature\":\"\"}"));
    Keep("usage bad", qv_client_usage(h, "{\"from\":\"never\"}"));
  }
  // A client whose service cannot be reached at all, and one with an invalid endpoint.
  const std::string unreachable =
      std::string(R"({"licenseKey":")") + kAccountKey + R"(","apiKey":")" + kApiKey +
      R"(","serverEndpoint":"http://127.0.0.1:9/api","enableLogging":true})";
  const JsonValue dead = Keep("create unreachable", qv_client_create(unreachable.c_str()));
  const qv_handle deadHandle = std::stoll(dead.Find("handle")->Text());
  Keep("report unreachable", qv_client_report_usage(deadHandle, events.c_str()));
  Keep("balance unreachable", qv_client_meter_balance(deadHandle));
  const std::string invalid = std::string(R"({"licenseKey":")") + kAccountKey + R"(","apiKey":")" +
                              kApiKey + R"(","serverEndpoint":"ftp://x","enableLogging":true})";
  const JsonValue bad = Keep("create invalid", qv_client_create(invalid.c_str()));
  if (IsOk(bad))
    Keep("usage invalid", qv_client_usage(std::stoll(bad.Find("handle")->Text()), nullptr));
  Keep("dispose", qv_client_dispose(client));
  Keep("dispose", qv_client_dispose(fromFile));
  Keep("dispose", qv_client_dispose(deadHandle));
  SettleUploads();
  console.Restore();

  // Where the keys may be, and that they were there: else the sweep proves nothing.
  const auto requests = service.Requests();
  std::size_t uploads = 0;
  std::vector<Place> places = replies;
  for (const auto& r : requests) {
    const std::string where = r.Method + " " + r.Path;
    EXPECT_EQ(r.Header("X-API-KEY").value_or(""), kApiKey) << where;
    const bool licensed = r.Path == "/api/usage/v1/app/events" ||
                          r.Path == "/api/usage/v1/app/usage" || r.Path == "/api/meter/balance";
    if (licensed) {
      EXPECT_EQ(r.Header("X-License-Key").value_or(""), kAccountKey) << where;
    }
    for (const auto& [name, value] : r.Headers) {
      if (EqualsIgnoreCase(name, "X-API-KEY") ||
          (licensed && EqualsIgnoreCase(name, "X-License-Key")))
        continue;
      places.push_back({where + " header " + name, name + ": " + value});
    }
    std::string body = r.Body;
    if (r.Path == "/api/meter/consume") {
      // The consume body names the account: exactly there, once.
      const std::string member = std::string(R"("licenseKey":")") + kAccountKey + "\"";
      const auto at = body.find(member);
      EXPECT_NE(at, std::string::npos) << body;
      if (at != std::string::npos) body.erase(at, member.size());
    }
    if (r.Path == "/api/sdk/logs") ++uploads;
    places.push_back({where + " body", body});
    places.push_back({where + " query", r.Query});
  }
  EXPECT_GT(uploads, 0u) << "no Error line was uploaded";
  const std::size_t logFiles = AddConsoleAndFiles(consoleFile, places);
  ExpectNoKeyIn(places);
  std::printf("secrets sweep: %zu replies, %zu requests (%zu uploads), %zu log files, %zu places\n",
              replies.size(), requests.size(), uploads, logFiles, places.size());
}

// An endpoint that carries a password in its user-info (a service behind a gate that asks for
// one): the password goes to that endpoint alone, and no console line, log file, upload or reply
// shows it, whether the calls succeed, fail at the service or fail to connect.
TEST_F(SecretsSweep, TheUserInfoOfTheEndpointIsNeverShown) {
  const auto consoleFile = environment.Root() / "console.txt";
  CapturedConsole console(consoleFile);
  constexpr char kPassword[] = "SECRETPW";
  const std::string base = service.BaseUrl();
  const std::string gated = "http://svc:SECRETPW@" + base.substr(std::string("http://").size());
  const auto create = [&](const std::string& endpoint) {
    const std::string options = std::string(R"({"licenseKey":")") + kAccountKey +
                                R"(","apiKey":")" + kApiKey + R"(","serverEndpoint":")" + endpoint +
                                R"(","enableLogging":true})";
    const JsonValue reply = Keep("create " + endpoint, qv_client_create(options.c_str()));
    return IsOk(reply) ? std::stoll(reply.Find("handle")->Text()) : 0;
  };
  const qv_handle h = create(gated);
  ASSERT_NE(h, 0);
  CallEverything(h);
  for (const char* path : {"/api/usage/v1/app/events", "/api/meter/consume", "/api/meter/balance",
                           "/api/usage/v1/app/usage"}) {
    for (int i = 0; i < 8; ++i)
      service.Script(path, standin::ScriptedAnswer::DropAfterCommit());
  }
  CallEverything(h);
  service.ClearScripts();
  Keep("dispose", qv_client_dispose(h));
  for (const std::string endpoint :
       {"http://svc:SECRETPW@127.0.0.1:9/api", "ftp://svc:SECRETPW@x/api",
        "http://x@svc:SECRETPW@127.0.0.1:9/api"}) {
    if (const qv_handle other = create(endpoint)) {
      CallEverything(other);
      Keep("dispose", qv_client_dispose(other));
    }
  }
  SettleUploads();
  console.Restore();

  std::vector<Place> places = replies;
  std::size_t uploads = 0;
  for (const auto& r : service.Requests()) {
    if (r.Path == "/api/sdk/logs") ++uploads;
    places.push_back({"upload or request body " + r.Path, r.Body});
  }
  EXPECT_GT(uploads, 0u) << "no Error line was uploaded";
  AddConsoleAndFiles(consoleFile, places);
  bool endpointLogged = false;
  for (const Place& place : places) {
    EXPECT_EQ(place.Text.find(kPassword), std::string::npos)
        << "the endpoint's password in " << place.Where << ":\n"
        << place.Text;
    endpointLogged =
        endpointLogged || place.Text.find("Endpoint: http://****@") != std::string::npos;
  }
  EXPECT_TRUE(endpointLogged) << "the endpoint was not logged at all";
}

// The configured service answers every request with a redirect to another origin (the stand-in
// on another port), cycling through 301, 302, 303, 307 and 308; each operation runs with logging
// on, so that its failures log Error lines whose uploads meet the redirects too. The other origin
// must receive no part of either key, in a header, a body or a query. A request with a body (a
// report, a debit, an upload) is never followed there at all; only GETs arrive, without keys.
TEST_F(SecretsSweep, RedirectsCarryNoKeyToAnotherOrigin) {
  const auto consoleFile = environment.Root() / "console.txt";
  CapturedConsole console(consoleFile);
  httplib::Server redirector;
  std::atomic<int> redirected{0}, uploadsAsked{0};
  const std::string other = service.BaseUrl().substr(0, service.BaseUrl().size() - 4);
  const auto redirect = [&](const httplib::Request& req, httplib::Response& res) {
    constexpr int kStatuses[] = {301, 302, 303, 307, 308};
    if (req.path == "/api/sdk/logs") ++uploadsAsked;
    res.status = kStatuses[redirected++ % 5];
    res.set_header("Location", other + req.target);
  };
  redirector.Get(".*", redirect);
  redirector.Post(".*", redirect);
  const int port = redirector.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { redirector.listen_after_bind(); });
  for (int i = 0; i < 2000 && !redirector.is_running(); ++i)
    std::this_thread::sleep_for(1ms);

  const std::string options = std::string(R"({"licenseKey":")") + kAccountKey + R"(","apiKey":")" +
                              kApiKey + R"(","serverEndpoint":"http://127.0.0.1:)" +
                              std::to_string(port) + R"(/api","enableLogging":true})";
  const JsonValue created = Keep("create", qv_client_create(options.c_str()));
  ASSERT_TRUE(IsOk(created));
  const qv_handle h = std::stoll(created.Find("handle")->Text());
  for (int round = 0; round < 5; ++round)  // each operation meets each status
    CallEverything(h);
  // The other origin drops its answers: Error lines, whose uploads are redirected as well.
  for (const char* path : {"/api/usage/v1/app/events", "/api/meter/consume", "/api/meter/balance",
                           "/api/usage/v1/app/usage"}) {
    for (int i = 0; i < 8; ++i)
      service.Script(path, standin::ScriptedAnswer::DropAfterCommit());
  }
  for (int round = 0; round < 2; ++round)
    CallEverything(h);
  service.ClearScripts();
  Keep("dispose", qv_client_dispose(h));
  SettleUploads();
  redirector.stop();
  serving.join();
  console.Restore();

  std::vector<Place> places = replies;
  const auto requests = service.Requests();
  std::size_t uploads = 0;
  for (const auto& r : requests) {
    if (r.Path == "/api/sdk/logs") ++uploads;
    EXPECT_EQ(r.Method, "GET") << r.Path;
    const std::string where = "other origin: " + r.Method + " " + r.Path;
    for (const auto& [name, value] : r.Headers)
      places.push_back({where + " header " + name, name + ": " + value});
    places.push_back({where + " body", r.Body});
    places.push_back({where + " query", r.Query});
  }
  const std::size_t logFiles = AddConsoleAndFiles(consoleFile, places);
  ExpectNoKeyIn(places);
  EXPECT_GE(redirected.load(), 20);
  EXPECT_GT(uploadsAsked.load(), 0) << "no upload met a redirect";
  EXPECT_EQ(uploads, 0u) << "an upload was followed to another origin";
  std::printf(
      "secrets sweep, redirects: %d redirected (%d uploads), %zu requests reached the "
      "other origin (%zu uploads), %zu log files, %zu places\n",
      redirected.load(), uploadsAsked.load(), requests.size(), uploads, logFiles, places.size());
}

}  // namespace
}  // namespace quenvira::test
