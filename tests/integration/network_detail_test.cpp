// The "detail" of a network error names what the transport saw, for each cause a support team
// asks about, in results and in error replies alike.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "c_api.h"
#include "loopback_proxy.h"
#include "stand_in_service.h"
#include "stand_in_wallet.h"

namespace quenvira::test {
namespace {

#if !defined(_WIN32)
// A path as a JSON string's content.
std::string Escaped(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}
#endif

using namespace std::chrono_literals;

constexpr char kKey[] = "DETAIL-KEY-0000-1111";
constexpr char kApiKey[] = "detail-api-key-99887766";

// The value of "detail" in a reply; empty when it has none.
std::string DetailOf(const std::string& reply) {
  const std::string name = "\"detail\":\"";
  const auto at = reply.find(name);
  if (at == std::string::npos) return {};
  const auto end = reply.find('"', at + name.size());
  return reply.substr(at + name.size(), end - at - name.size());
}

std::string Create(const std::string& endpoint, const std::string& more = {}) {
  return "{\"licenseKey\":\"" + std::string(kKey) + "\",\"apiKey\":\"" + kApiKey +
         "\",\"serverEndpoint\":\"" + endpoint + "\"" + more + "}";
}

// A client made with `options` reads its balance once: the result must be a network error
// whose detail starts with `cause`.
std::string BalanceDetail(const std::string& options, const std::string& cause) {
  const std::string created = Take(qv_client_create(options.c_str()));
  const auto handle = HandleOf(created);
  EXPECT_NE(handle, 0) << created;
  const std::string reply = Take(qv_client_meter_balance(handle));
  qv_free(qv_client_dispose(handle));
  EXPECT_NE(reply.find(R"("errorCode":"NetworkError")"), std::string::npos) << reply;
  // The last member of the result, after everything the record always had.
  EXPECT_NE(reply.find(R"("isLowBalance":false,"detail":")"), std::string::npos) << reply;
  const std::string detail = DetailOf(reply);
  EXPECT_EQ(detail.rfind(cause, 0), 0u) << "detail: " << detail;
  EXPECT_LE(detail.size(), 300u);
  EXPECT_EQ(reply.find(kKey), std::string::npos) << reply;
  EXPECT_EQ(reply.find(kApiKey), std::string::npos) << reply;
  std::cout << "[detail] " << cause << " -> " << detail << "\n";
  return detail;
}

TEST(NetworkDetail, NamesNameResolutionRefusalAndTimeOut) {
  // A 64-letter label: the resolver refuses the name without asking any name server.
  const std::string unresolvable = "http://" + std::string(64, 'a') + ".test/api";
  BalanceDetail(Create(unresolvable), "name resolution failed");
  BalanceDetail(Create("http://127.0.0.1:1/api"), "connection refused");

  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), false));
  service.Script("/api/meter/balance", standin::ScriptedAnswer::Delayed(3s));
  BalanceDetail(Create(service.BaseUrl(), ",\"timeoutSeconds\":1"), "timed out");
}

TEST(NetworkDetail, NamesABodyCutShort) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), false));
  service.Script("/api/meter/balance", standin::ScriptedAnswer::CutAfterCommit());
  BalanceDetail(Create(service.BaseUrl()), "the answer body was cut short");
}

TEST(NetworkDetail, NamesTlsVerificationWithTheVerifiersReason) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), true));
  const std::string detail = BalanceDetail(Create(service.BaseUrl()), "TLS verification failed");
  // Nothing went out before the chain was refused.
  EXPECT_TRUE(service.RequestsTo("/api/meter/balance").empty());
#if !defined(_WIN32)
  EXPECT_NE(detail.find("unable to get local issuer certificate"), std::string::npos) << detail;
#endif
}

TEST(NetworkDetail, NamesAProxyRefusalWithItsStatusAndNeverThePassword) {
#if defined(_WIN32)
  // Wine's WinHTTP goes on with the TLS handshake after a 407 to CONNECT; the plain-HTTP refusal
  // below shows the status there.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
    GTEST_SKIP() << "Wine does not report a proxy's 407 to CONNECT";
#endif
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), true));
  LoopbackProxy proxy("proxy-user", "proxy-pass-5544");
  const std::string wrong = proxy.Url("proxy-user:wrong-pass-3322");
  std::string more = ",\"proxy\":\"" + wrong + "\"";
#if !defined(_WIN32)
  more += ",\"caFile\":\"" + Escaped(service.CaCertificatePath()) + "\"";  // only the proxy says no
#endif
  const std::string detail =
      BalanceDetail(Create(service.BaseUrl(), more), "proxy refused the tunnel with status 407");
  EXPECT_EQ(detail.find("wrong-pass-3322"), std::string::npos) << detail;
  EXPECT_TRUE(service.RequestsTo("/api/meter/balance").empty());
}

TEST(NetworkDetail, APlainHttpRefusalOfTheProxyIsANetworkErrorToo) {
  standin::StandInService service;
  service.Start(WithWallet(Wallet(kKey, "10.00"), false));
  LoopbackProxy proxy("proxy-user", "proxy-pass-5544");
  BalanceDetail(Create(service.BaseUrl(), ",\"proxy\":\"" + proxy.Url() + "\""),
                "proxy refused the request with status 407");
  EXPECT_TRUE(service.RequestsTo("/api/meter/balance").empty());
}

TEST(NetworkDetail, ErrorRepliesCarryItAfterTheMessage) {
  const std::string options = Create("http://127.0.0.1:1/api");
  const auto handle = HandleOf(Take(qv_client_create(options.c_str())));
  const std::string reply = Take(qv_client_usage(handle, nullptr));
  EXPECT_TRUE(
      reply.starts_with(R"({"ok":false,"error":{"code":"NetworkError","message":"Could not )"
                        R"(reach the licensing server to read usage.","detail":"connection )"
                        R"(refused)"))
      << reply;
  EXPECT_TRUE(reply.ends_with("\"}}")) << reply;
  // A code that no transport failure made has no detail.
  EXPECT_EQ(Take(qv_client_report_usage(handle, "[]")).find("detail"), std::string::npos);
}

}  // namespace
}  // namespace quenvira::test
