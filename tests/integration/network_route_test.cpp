// The "proxy" and "caFile" options against a real proxy and a real TLS server on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "c_api.h"
#include "loopback_proxy.h"
#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "temp_dir.h"

namespace quenvira::test {
namespace {

// A path as a JSON string's content.
std::string Escaped(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

constexpr char kKey[] = "ROUTE-KEY-0000-2222";

std::string Options(const std::string& endpoint, const std::string& more) {
  return "{\"licenseKey\":\"" + std::string(kKey) + "\",\"serverEndpoint\":\"" + endpoint + "\"" +
         more + "}";
}

std::string Balance(const std::string& options) {
  const std::string created = Take(qv_client_create(options.c_str()));
  const auto handle = HandleOf(created);
  if (handle == 0) return created;
  std::string reply = Take(qv_client_meter_balance(handle));
  qv_free(qv_client_dispose(handle));
  return reply;
}

constexpr char kBalanceRead[] = R"({"ok":true,"balance":{"success":true,)";

TEST(NetworkRoute, PlainHttpGoesThroughTheNamedProxy) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), false));
  LoopbackProxy proxy;
  const std::string reply =
      Balance(Options(service.BaseUrl(), ",\"proxy\":\"" + proxy.Url() + "\""));
  EXPECT_TRUE(reply.starts_with(kBalanceRead)) << reply;
  const auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].RequestLine, "GET " + service.BaseUrl() + "/meter/balance HTTP/1.1");
}

TEST(NetworkRoute, APlainHttpRequestAnswersTheProxysChallenge) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), false));
  LoopbackProxy proxy("proxy-user", "proxy-pass-5544");
  const std::string reply = Balance(
      Options(service.BaseUrl(), ",\"proxy\":\"" + proxy.Url("proxy-user:proxy-pass-5544") + "\""));
  EXPECT_TRUE(reply.starts_with(kBalanceRead)) << reply;
  EXPECT_EQ(reply.find("proxy-pass-5544"), std::string::npos);
  const auto seen = proxy.Requests();
  ASSERT_FALSE(seen.empty());
  // curl sends Basic at once; WinHTTP after the proxy's 407.
  EXPECT_EQ(seen.back().Authorization, "Basic cHJveHktdXNlcjpwcm94eS1wYXNzLTU1NDQ=");
  EXPECT_EQ(seen.back().Status, 0);  // forwarded
}

// The tunnel a proxy makes for HTTPS, its credentials given.
TEST(NetworkRoute, HttpsTunnelsThroughTheNamedProxy) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), true));
#if defined(_WIN32)
  // Wine's WinHTTP does not answer a 407 to CONNECT (it goes on with the handshake): here the proxy
  // asks for nothing, and the chain, whose CA is in no Windows store, is refused after the tunnel.
  LoopbackProxy proxy;
  const std::string reply =
      Balance(Options(service.BaseUrl(), ",\"proxy\":\"" + proxy.Url() + "\""));
  EXPECT_NE(reply.find("TLS verification failed"), std::string::npos) << reply;
  EXPECT_TRUE(service.RequestsTo("/api/meter/balance").empty());
#else
  LoopbackProxy proxy("proxy-user", "proxy-pass-5544");
  const std::string reply = Balance(Options(
      service.BaseUrl(), ",\"proxy\":\"" + proxy.Url("proxy-user:proxy-pass-5544") +
                             "\",\"caFile\":\"" + Escaped(service.CaCertificatePath()) + "\""));
  EXPECT_TRUE(reply.starts_with(kBalanceRead)) << reply;
  EXPECT_EQ(service.RequestsTo("/api/meter/balance").size(), 1u);
  EXPECT_EQ(reply.find("proxy-pass-5544"), std::string::npos);
#endif
  const auto seen = proxy.Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().RequestLine,
            "CONNECT 127.0.0.1:" + std::to_string(service.Port()) + " HTTP/1.1");
  EXPECT_EQ(seen.back().Status, 200);
#if !defined(_WIN32)
  EXPECT_EQ(seen.back().Authorization, "Basic cHJveHktdXNlcjpwcm94eS1wYXNzLTU1NDQ=");
#endif
}

#if !defined(_WIN32)
TEST(NetworkRoute, DirectIgnoresTheEnvironmentsProxy) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), false));
  LoopbackProxy proxy;
  setenv("http_proxy", proxy.Url().c_str(), 1);
  setenv("no_proxy", "", 1);
  const std::string viaEnvironment = Balance(Options(service.BaseUrl(), ""));
  const std::string direct = Balance(Options(service.BaseUrl(), ",\"proxy\":\"direct\""));
  unsetenv("http_proxy");
  unsetenv("no_proxy");
  EXPECT_TRUE(viaEnvironment.starts_with(kBalanceRead)) << viaEnvironment;
  EXPECT_TRUE(direct.starts_with(kBalanceRead)) << direct;
  EXPECT_EQ(proxy.Requests().size(), 1u);  // the first client's only
}

TEST(NetworkRoute, ACaFileIsTrustedBesidesTheSystemStoreForItsClientOnly) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), true));
  const std::string trusted = Balance(
      Options(service.BaseUrl(), ",\"caFile\":\"" + Escaped(service.CaCertificatePath()) + "\""));
  EXPECT_TRUE(trusted.starts_with(kBalanceRead)) << trusted;
  // Another client of the process, without it, does not ride on that trust.
  const std::string other = Balance(Options(service.BaseUrl(), ""));
  EXPECT_NE(other.find("TLS verification failed"), std::string::npos) << other;
  EXPECT_EQ(service.RequestsTo("/api/meter/balance").size(), 1u);
}
#else
TEST(NetworkRoute, ACaFileIsRefusedOnWindows) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), true));
  const std::string reply = Balance(
      Options(service.BaseUrl(), ",\"caFile\":\"" + Escaped(service.CaCertificatePath()) + "\""));
  EXPECT_EQ(reply,
            R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid client options: )"
            R"(caFile is not supported on Windows: add the certificate to the Windows )"
            R"(certificate store (Trusted Root Certification Authorities) instead."}})");
}
#endif

TEST(NetworkRoute, RefusedValuesAreInvalidOptionsThatNeverEchoAPassword) {
  const TempDir folder;
  const std::string notPem = (folder.Path() / "not.pem").string();
  std::ofstream(notPem) << "no certificate here";
  const struct {
    const char* more;
    const char* message;
  } cases[] = {
    {R"(,"proxy":"socks5://127.0.0.1:1080")", "proxy must be"},
    {R"(,"proxy":"http://user:hunter2-secret@127.0.0.1")", "proxy must be"},  // no port
    {R"(,"proxy":"http://127.0.0.1:70000")", "proxy must be"},
    {R"(,"proxy":"")", "proxy must be"},
    {R"(,"proxy":8080)", "proxy must be"},
#if !defined(_WIN32)
    {R"(,"caFile":true)", "caFile must name"},
    {R"(,"caFile":"/nonexistent/ca.pem")", "caFile must name"},
    {R"(,"caFile":"")", "caFile must name"},
#endif
  };
  for (const auto& c : cases) {
    const std::string reply = Take(qv_client_create(Options("http://127.0.0.1:1", c.more).c_str()));
    EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":{"code":"InvalidArgument","message":)"
                                  R"("Invalid client options: )" +
                                  std::string(c.message)))
        << c.more << " -> " << reply;
    EXPECT_EQ(reply.find("hunter2"), std::string::npos) << reply;
  }
#if !defined(_WIN32)
  const std::string reply = Take(
      qv_client_create(Options("http://127.0.0.1:1", ",\"caFile\":\"" + notPem + "\"").c_str()));
  EXPECT_NE(reply.find("caFile must name a readable PEM file"), std::string::npos) << reply;
#endif
}

}  // namespace
}  // namespace quenvira::test
