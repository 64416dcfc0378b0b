// The WinHTTP transport's proxy choice, with the settings given as Windows would hold them.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "transport/http_client.h"
#include "transport/winhttp/winhttp_transport.h"

namespace quenvira::detail {
namespace {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

class WinHttpProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy.Start();
    direct.Handlers().Get("/direct", [](const httplib::Request&, httplib::Response& out) {
      out.set_content("direct", "text/plain");
    });
    direct.Handlers().Get("/proxy.pac", [this](const httplib::Request&, httplib::Response& out) {
      out.set_content(
          "function FindProxyForURL(url, host) { return \"PROXY " + ProxyAddress() + "\"; }",
          "application/x-ns-proxy-autoconfig");
    });
    direct.Start();
  }
  std::string ProxyAddress() const { return proxy.Url("").substr(std::string("http://").size()); }
  static std::wstring Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
  HttpResponse Send(ProxySettings settings, const std::string& url) {
    HttpClient client(MakeWinHttpTransport({}, std::move(settings)), {});
    HttpRequest request;
    request.Url = url;
    return client.Send(request);
  }
  std::vector<std::string> ProxiedTargets() const {
    std::vector<std::string> targets;
    for (const auto& r : proxy.Requests()) {
      std::string target = r.Path;  // the absolute form a proxy is asked in; the port may be named
      if (auto port = target.find(":80/"); port != std::string::npos) target.erase(port, 3);
      targets.push_back(target);
    }
    return targets;
  }
  test::LoopbackServer proxy;   // answers 404 to whatever it is asked
  test::LoopbackServer direct;  // the service, and the configuration script
};

TEST_F(WinHttpProxy, TheUsersProxyCarriesRequestsExceptWhatItsBypassListNames) {
  ProxySettings named;
  named.Proxy = Wide(ProxyAddress());
  EXPECT_EQ(Send(named, "http://service.invalid/api/x").Status, 404);
  EXPECT_EQ(ProxiedTargets(), std::vector<std::string>{"http://service.invalid/api/x"});

  named.Bypass = L"127.0.0.1";
  EXPECT_EQ(Send(named, direct.Url("/direct")).Body, "direct");
  EXPECT_EQ(ProxiedTargets().size(), 1u);
}

TEST_F(WinHttpProxy, AConfigurationScriptChoosesTheProxy) {
  // Wine's WinHTTP takes a proxy for its whole session only; a request's own is left aside.
  if (UnderWine()) GTEST_SKIP() << "Wine ignores WINHTTP_OPTION_PROXY on a request";
  ProxySettings scripted;
  scripted.ConfigScriptUrl = Wide(direct.Url("/proxy.pac"));
  EXPECT_EQ(Send(scripted, "http://service.invalid/api/y").Status, 404);
  EXPECT_EQ(ProxiedTargets(), std::vector<std::string>{"http://service.invalid/api/y"});
}

TEST_F(WinHttpProxy, WithoutAProxyFoundRequestsGoDirect) {
  ProxySettings detect;
  detect.AutoDetect = true;  // nothing to find here
  EXPECT_EQ(Send(detect, direct.Url("/direct")).Body, "direct");
  ProxySettings missingScript;
  missingScript.ConfigScriptUrl = Wide(direct.Url("/no-such-script.pac"));
  EXPECT_EQ(Send(missingScript, direct.Url("/direct")).Body, "direct");
  EXPECT_TRUE(proxy.Requests().empty());
}

}  // namespace
}  // namespace quenvira::detail
#endif
