// The WinHTTP transport's proxy choice, with the settings given as Windows would hold them.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/errors.h"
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

// WinHttpGetProxyForUrl waits for a slow script server as long as it takes, and cannot be
// cancelled: a request waits for it only until its deadline or its cancellation, the look-up
// goes on by itself, and its outcome serves the requests after it.
TEST_F(WinHttpProxy, ASlowConfigurationScriptHoldsARequestOnlyUntilItsDeadline) {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  test::LoopbackServer script;
  script.Handlers().Get("/slow.pac", [&](const httplib::Request&, httplib::Response& out) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::seconds(20), [&] { return open; });
    out.set_content("function FindProxyForURL(url, host) { return \"DIRECT\"; }",
                    "application/x-ns-proxy-autoconfig");
  });
  script.Start();
  struct Opener {
    std::mutex& lock;
    std::condition_variable& changed;
    bool& open;
    void operator()() {
      std::lock_guard guard(lock);
      open = true;
      changed.notify_all();
    }
    ~Opener() { (*this)(); }  // before the script server stops
  } opener{lock, changed, open};

  ProxySettings scripted;
  scripted.ConfigScriptUrl = Wide(script.Url("/slow.pac"));
  HttpClientOptions options;
  options.Timeout = std::chrono::milliseconds(400);
  HttpClient client(MakeWinHttpTransport(options, scripted), options);
  HttpRequest request;
  request.Url = direct.Url("/direct");

  auto started = std::chrono::steady_clock::now();
  try {
    client.Send(request);
    ADD_FAILURE() << "the request outlived its deadline";
  } catch (const HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // A cancellation ends the wait too, and the origin's look-up is not started again.
  std::stop_source stop;
  HttpRequest patient = request;
  patient.Timeout = std::chrono::seconds(30);
  started = std::chrono::steady_clock::now();
  auto pending =
      std::async(std::launch::async, [&] { return client.Send(patient, stop.get_token()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop.request_stop();
  EXPECT_THROW(pending.get(), OperationCanceledError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(script.Requests().size(), 1u);

  // Once the script has answered, its outcome serves the origin.
  opener();
  EXPECT_EQ(client.Send(patient).Body, "direct");
  EXPECT_EQ(script.Requests().size(), 1u);
  EXPECT_TRUE(proxy.Requests().empty());
}

}  // namespace
}  // namespace quenvira::detail
#endif
