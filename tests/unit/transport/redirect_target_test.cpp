// A redirect from the service's own origin to a target that URL readers read two ways, against
// real sockets: whatever the backend, nothing of the request reaches an address the origin
// check did not see.
#include <gtest/gtest.h>

#include <string>

#include "loopback_server.h"
#include "raw_http_server.h"
#include "transport/http_client.h"

namespace quenvira {
namespace {

using detail::HttpClient;
using detail::HttpError;
using detail::HttpRequest;

constexpr char kApiKey[] = "app-key-0123456789";
constexpr char kAccountKey[] = "CUST-SECRET-4242";

TEST(RedirectTargets, NoKeyLeavesForAnAddressTheOriginCheckDidNotSee) {
  test::LoopbackServer home;
  std::string location;
  const auto redirect = [&](const httplib::Request&, httplib::Response& out) {
    out.set_redirect(location, 307);
  };
  home.Handlers().Get("/api/meter/balance", redirect);
  home.Handlers().Post("/api/meter/consume", redirect);
  home.Start();
  const std::string homeAuthority = home.Url("").substr(std::string("http://").size());

  // {E} stands for the other address (127.0.0.2:port), {H} for the service's own.
  const char* templates[] = {
      "http://x@{E}@{H}/z",  // the check took the last '@', WinHTTP the first
      "http://{H}?@{E}",     // the check ended the host at '?', WinHTTP at '/'
      "http://{H}\\@{E}/z",  // a '\' ends the host for some readers
      "http://u:pw@{E}/z",   // user-info of its own: never followed
  };
  for (const char* shape : templates) {
    for (const char* method : {"GET", "POST"}) {
      test::RawHttpServer elsewhere(test::RawHttpServer::RawAnswer{
          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", 0x7F000002});
      const std::string other = elsewhere.Url("").substr(std::string("http://").size());
      location = shape;
      for (const auto& [mark, text] : {std::pair{"{E}", other}, std::pair{"{H}", homeAuthority}})
        if (const auto at = location.find(mark); at != std::string::npos)
          location.replace(at, 3, text);
      SCOPED_TRACE(std::string(method) + " -> " + location);

      HttpRequest request;
      request.Method = method;
      request.Url =
          home.Url(method == std::string("GET") ? "/api/meter/balance" : "/api/meter/consume");
      request.Headers = {{"X-API-KEY", kApiKey}, {"X-License-Key", kAccountKey}};
      if (request.Method == "POST")
        request.SetContent({std::string(R"({"licenseKey":")") + kAccountKey + "\"}",
                            "application/json; charset=utf-8"});
      HttpClient client({});
      EXPECT_THROW(client.Send(request), HttpError);
      EXPECT_FALSE(elsewhere.Connected()) << elsewhere.Received();
    }
  }
}

}  // namespace
}  // namespace quenvira
