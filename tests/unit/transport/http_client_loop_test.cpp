#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "transport/http_client.h"
#include "transport/http_transport.h"

namespace quenvira::detail {
namespace {

// Answers from a script and records each hop it was asked to perform.
class ScriptedTransport final : public HttpTransport {
 public:
  ScriptedTransport(std::deque<HttpHop> answers, std::vector<HttpRequest>& hops,
                    std::vector<HttpUrl>* targets = nullptr)
      : answers_(std::move(answers)), hops_(hops), targets_(targets) {}
  HttpHop Perform(const HttpRequest& request, const HttpUrl& url,
                  std::chrono::steady_clock::time_point, const EitherToken&) override {
    std::lock_guard guard(lock_);
    hops_.push_back(request);
    if (targets_) targets_->push_back(url);
    if (answers_.empty()) return HttpHop{200, {}, "end", {}};
    HttpHop answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

 private:
  std::mutex lock_;
  std::deque<HttpHop> answers_;
  std::vector<HttpRequest>& hops_;
  std::vector<HttpUrl>* targets_;
};

HttpHop Redirect(int status, std::string location) {
  return HttpHop{status, {{"Location", location}}, {}, location};
}

HttpRequest KeyedPost(std::string url) {
  HttpRequest request;
  request.Method = "POST";
  request.Url = std::move(url);
  request.Headers = {{"X-API-KEY", "app"}, {"X-License-Key", "CUST"}, {"X-Other", "kept"}};
  request.SetContent({"payload", "application/json"});
  return request;
}

TEST(HttpClientLoop, RedirectsAreDecidedAboveTheTransport) {
  std::vector<HttpRequest> hops;
  HttpClient client(std::make_unique<ScriptedTransport>(
                        std::deque<HttpHop>{Redirect(307, "next"), Redirect(303, "/seen"),
                                            Redirect(302, "http://other:2/far")},
                        hops),
                    HttpClientOptions{});
  // A request that had a body never continues to another origin, even as a GET without it.
  EXPECT_THROW(client.Send(KeyedPost("http://home:1/api/start")), HttpError);
  ASSERT_EQ(hops.size(), 3u);

  // 307 keeps the POST; a relative target is read against the hop's URL.
  EXPECT_EQ(hops[1].Url, "http://home:1/api/next");
  EXPECT_EQ(hops[1].Method, "POST");
  EXPECT_EQ(hops[1].Body, "payload");
  EXPECT_TRUE(hops[1].HasHeader("X-API-KEY"));
  // 303 continues as a GET without body or content type.
  EXPECT_EQ(hops[2].Url, "http://home:1/seen");
  EXPECT_EQ(hops[2].Method, "GET");
  EXPECT_FALSE(hops[2].Body);
  EXPECT_FALSE(hops[2].HasHeader("Content-Type"));
  EXPECT_TRUE(hops[2].HasHeader("X-License-Key"));

  // A GET goes on to another origin, which gets no key but the caller's other headers.
  hops.clear();
  HttpClient getting(std::make_unique<ScriptedTransport>(
                         std::deque<HttpHop>{Redirect(302, "http://other:2/far")}, hops),
                     HttpClientOptions{});
  HttpRequest get = KeyedPost("http://home:1/api/start");
  get.Method = "GET";
  get.Body.reset();
  EXPECT_EQ(getting.Send(get).Body, "end");
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_EQ(hops[1].Url, "http://other:2/far");
  EXPECT_FALSE(hops[1].HasHeader("X-API-KEY"));
  EXPECT_FALSE(hops[1].HasHeader("X-License-Key"));
  EXPECT_TRUE(hops[1].HasHeader("X-Other"));
}

// WinHTTP once read "x@a:1@b:2" as user-info "x", host "a" where the check saw host "b": the
// transport is handed the parts the check compared, and a target readers disagree on, or one
// with user-info of its own, is not followed at all.
TEST(HttpClientLoop, TheTransportConnectsWhereTheOriginCheckLooked) {
  struct Case {
    const char* location;
    bool followed;
    const char* host;  // of the second hop
  } cases[] = {
      {"http://x@other:2@home:1/z", false, ""},
      {"http://home:1?@other:2", false, ""},
      {"http://home:1\\@other:2/z", false, ""},
      {"http://user:pw@home:1/z", false, ""},
      {"//user@other:2/z", false, ""},
      {"http://HOME:1/z?a@other:2", true, "home"},
      {"/z@other:2", true, "home"},
      {"http://other:2/far", true, "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    std::vector<HttpRequest> hops;
    std::vector<HttpUrl> targets;
    HttpClient client(std::make_unique<ScriptedTransport>(
                          std::deque<HttpHop>{Redirect(302, c.location)}, hops, &targets),
                      HttpClientOptions{});
    HttpRequest get;
    get.Url = "http://home:1/api/x";
    get.Headers = {{"X-API-KEY", "app"}};
    if (!c.followed) {
      EXPECT_THROW(client.Send(get), HttpError);
      EXPECT_EQ(hops.size(), 1u);
      continue;
    }
    EXPECT_EQ(client.Send(get).Body, "end");
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].Host, "home");
    EXPECT_EQ(targets[1].Host, c.host);
    EXPECT_EQ(hops[1].HasHeader("X-API-KEY"), targets[1].Host == "home");
  }

  // A request URL of two readings is not sent at all.
  std::vector<HttpRequest> hops;
  HttpClient client(std::make_unique<ScriptedTransport>(std::deque<HttpHop>{}, hops),
                    HttpClientOptions{});
  HttpRequest ambiguous;
  ambiguous.Url = "http://x@other:2@home:1/api";
  EXPECT_THROW(client.Send(ambiguous), HttpError);
  EXPECT_TRUE(hops.empty());
}

TEST(HttpClientLoop, AnAnswerLargerThanTheLimitFailsWhateverTheTransport) {
  std::vector<HttpRequest> hops;
  HttpClientOptions options;
  options.MaxBodyBytes = 4;
  HttpClient client(
      std::make_unique<ScriptedTransport>(std::deque<HttpHop>{HttpHop{200, {}, "12345", {}}}, hops),
      options);
  HttpRequest get;
  get.Url = "http://home:1/x";
  EXPECT_THROW(client.Send(get), HttpError);
  EXPECT_EQ(client.Send(get).Body, "end");  // four bytes or fewer pass
}

TEST(HttpClientLoop, EndlessRedirectsAndUnsendableRequestsFail) {
  std::vector<HttpRequest> hops;
  std::deque<HttpHop> loop(20, Redirect(302, "/again"));
  HttpClient client(std::make_unique<ScriptedTransport>(loop, hops), HttpClientOptions{});
  HttpRequest get;
  get.Url = "http://home:1/again";
  EXPECT_THROW(client.Send(get), HttpError);
  EXPECT_EQ(hops.size(), 11u);  // the first hop and ten redirects

  hops.clear();
  HttpRequest bad = get;
  bad.Headers = {{"X-License-Key", "a\r\nb"}};
  EXPECT_THROW(client.Send(bad), HttpError);
  HttpRequest put = get;
  put.Method = "PUT";
  EXPECT_THROW(client.Send(put), HttpError);
  EXPECT_TRUE(hops.empty());
}

TEST(HttpClientLoop, AnHttpsRequestNeverContinuesOverPlainHttp) {
  std::vector<HttpRequest> hops;
  HttpClient client(std::make_unique<ScriptedTransport>(
                        std::deque<HttpHop>{Redirect(302, "https://other:3/fine"),
                                            Redirect(307, "http://other:3/plain")},
                        hops),
                    HttpClientOptions{});
  HttpRequest get;
  get.Url = "https://home:1/start";
  EXPECT_THROW(client.Send(get), HttpError);
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_EQ(hops[1].Url, "https://other:3/fine");
}

TEST(HttpClientLoop, ASharedClientCanBeReplacedForAScope) {
  HttpClient& system = HttpClient::Shared();
  std::vector<HttpRequest> hops;
  HttpClient scripted(std::make_unique<ScriptedTransport>(std::deque<HttpHop>{}, hops),
                      HttpClientOptions{});
  {
    ScopedSharedHttpClient scope(scripted);
    EXPECT_EQ(&HttpClient::Shared(), &scripted);
    HttpRequest request;
    request.Url = "http://home:1/x";
    EXPECT_EQ(HttpClient::Shared().Send(request).Body, "end");
  }
  EXPECT_EQ(&HttpClient::Shared(), &system);
  EXPECT_EQ(hops.size(), 1u);
}

}  // namespace
}  // namespace quenvira::detail
