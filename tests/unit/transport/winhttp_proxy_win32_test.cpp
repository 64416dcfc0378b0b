// The WinHTTP transport's proxy choice, with the settings given as Windows would hold them.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "loopback_server.h"
#include "platform/winhttp_transport_win32.h"
#include "transport/http_client.h"

namespace quenvira::detail {
namespace {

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
  HttpResponse Send(ProxySettings settings, const std::string& url) {
    HttpClient client(MakeWinHttpTransport({}, std::move(settings)), {});
    HttpRequest request;
    request.Url = url;
    return client.Send(request);
  }
  std::vector<std::string> ProxiedTargets() const {
    std::vector<std::string> targets;
    for (const auto& r : proxy.Requests())
      targets.push_back(r.Path);
    return targets;
  }
  test::LoopbackServer proxy;   // answers 404 to whatever it is asked
  test::LoopbackServer direct;  // the service, and the configuration script
};

TEST_F(WinHttpProxy, TheUsersProxyCarriesRequestsExceptWhatItsBypassListNames) {
  ProxySettings named;
  named.Proxy = ProxyAddress();
  EXPECT_EQ(Send(named, "http://service.invalid/api/x").Status, 404);
  EXPECT_EQ(ProxiedTargets(), std::vector<std::string>{"http://service.invalid/api/x"});

  named.Bypass = "127.0.0.1";
  EXPECT_EQ(Send(named, direct.Url("/direct")).Body, "direct");
  EXPECT_EQ(ProxiedTargets().size(), 1u);
}

TEST_F(WinHttpProxy, AConfigurationScriptChoosesTheProxy) {
  ProxySettings scripted;
  const std::string script = direct.Url("/proxy.pac");
  scripted.ConfigScriptUrl.assign(script.begin(), script.end());
  EXPECT_EQ(Send(scripted, "http://service.invalid/api/y").Status, 404);
  EXPECT_EQ(ProxiedTargets(), std::vector<std::string>{"http://service.invalid/api/y"});
}

TEST_F(WinHttpProxy, WithoutAProxyFoundRequestsGoDirect) {
  ProxySettings detect;
  detect.AutoDetect = true;  // nothing to find here
  EXPECT_EQ(Send(detect, direct.Url("/direct")).Body, "direct");
  ProxySettings missingScript;
  const std::string nowhere = direct.Url("/no-such-script.pac");
  missingScript.ConfigScriptUrl.assign(nowhere.begin(), nowhere.end());
  EXPECT_EQ(Send(missingScript, direct.Url("/direct")).Body, "direct");
  EXPECT_TRUE(proxy.Requests().empty());
}

}  // namespace
}  // namespace quenvira::detail
#endif
