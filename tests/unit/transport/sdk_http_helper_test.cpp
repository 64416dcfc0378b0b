#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "transport/api_key_holder.h"
#include "transport/http_client.h"
#include "transport/sdk_http_helper.h"

namespace quenvira {
namespace {

using detail::ApiKeyHolder;
using detail::HttpRequest;

std::optional<std::string> ApiKeyHeader(const HttpRequest& request) {
  for (const auto& [name, value] : request.Headers)
    if (name == "X-API-KEY") return value;
  return std::nullopt;
}

TEST(SdkHttpHelper, AuthHeaderCarriesAKeyAHeaderCanHold) {
  struct Case {
    std::string key;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"app-key", "app-key"},
      {" spaced key ", " spaced key "},  // exactly as stored
      {"", std::nullopt},
      {"bad\r\nkey", std::nullopt},
      {"bad\nkey", std::nullopt},
      {std::string("nul\0key", 7), std::nullopt},
      {"caf\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ApiKeyHolder::Set(c.key);
    HttpRequest request;
    SdkHttpHelper::AddAuthHeader(request);
    EXPECT_EQ(ApiKeyHeader(request), c.sent);
    EXPECT_EQ(request.Headers.size(), c.sent ? 1u : 0u);
  }
}

TEST(SdkHttpHelper, AuthHeaderLeavesTheRequestsOwnKeyAlone) {
  ApiKeyHolder::Set("app-key");
  HttpRequest own;
  own.Headers.emplace_back("x-api-key", "mine");
  SdkHttpHelper::AddAuthHeader(own);
  ASSERT_EQ(own.Headers.size(), 1u);
  EXPECT_EQ(own.Headers[0].second, "mine");
}

TEST(SdkHttpHelper, AuthHeaderSwallowsAFailingKeyRead) {
  ApiKeyHolder::SetLoader([]() -> std::optional<std::string> { throw std::runtime_error("io"); });
  HttpRequest request;
  SdkHttpHelper::AddAuthHeader(request);
  EXPECT_TRUE(request.Headers.empty());
}

TEST(ApiKeyHolder, LoaderIsAskedUntilItAnswersAndItsAnswerIsKept) {
  int calls = 0;
  std::optional<std::string> answer;
  ApiKeyHolder::SetLoader([&] {
    ++calls;
    return answer;
  });
  EXPECT_EQ(ApiKeyHolder::Get(), std::nullopt);  // read failed: asked again next time
  EXPECT_EQ(ApiKeyHolder::Get(), std::nullopt);
  EXPECT_EQ(calls, 2);
  answer = "";  // an empty key is an answer
  EXPECT_EQ(ApiKeyHolder::Get(), "");
  EXPECT_EQ(ApiKeyHolder::Get(), "");
  EXPECT_EQ(calls, 3);
  ApiKeyHolder::Set("installed");
  EXPECT_EQ(ApiKeyHolder::Get(), "installed");
  EXPECT_EQ(calls, 3);
}

TEST(ApiKeyHolder, AKeyInstalledWhileTheLoaderRunsWins) {
  ApiKeyHolder::SetLoader([]() -> std::optional<std::string> {
    ApiKeyHolder::Set("installed");
    return "from-file";
  });
  EXPECT_EQ(ApiKeyHolder::Get(), "installed");
}

TEST(SdkHttpHelper, ServerTextExtraction) {
  struct Case {
    std::optional<std::string> body;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \r\n\t", std::nullopt},
      {"<html>oops</html>", std::nullopt},
      {R"(["message"])", std::nullopt},
      {R"("message")", std::nullopt},
      {R"({"message":"first","Message":"second","error":"third"})", "first"},
      {R"({"message":7,"Message":"second"})", "second"},
      {R"({"message":"  ","error":"bad thing"})", "bad thing"},
      {R"({"MESSAGE":"no","error":null,"data":{"message":"inner"}})", "inner"},
      {R"({"data":"text","errorCode":"Code1"})", "Code1"},
      {R"({"data":{"errorCode":"InnerCode"},"errorCode":""})", "InnerCode"},
      {R"({"message":"old","message":"new"})", "new"},  // the last occurrence counts
      {R"({"message":"a","message":" "})", std::nullopt},
      {R"({"message":" caf\u00e9\n"})", " caf\xC3\xA9\n"},  // unescaped, untrimmed
      {R"({"message":"x",})", std::nullopt},                // strict JSON
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.value_or("<none>"));
    EXPECT_EQ(SdkHttpHelper::TryExtractServerTextCore(c.body), c.expected);
  }
}

TEST(SdkHttpHelper, FriendlyErrors) {
  struct Case {
    int status;
    std::optional<std::string> body;
    std::string expected;
  };
  const Case cases[] = {
      {429, R"({"message":"slow down"})", "slow down"},
      {429, "", "Request failed with status: 429"},
      {503, "<html>down</html>", "The licensing server is temporarily unavailable."},
      {502, "<html>down</html>", "Request failed with status: 502"},
      {401, R"({"message":"key revoked"})", "key revoked"},
      {401, std::nullopt, "Authorization failed. Please check your API key."},
      {403, "[1]", "Access denied."},
      {404, "", "The requested resource was not found."},
      {500, "{}", "The licensing server encountered an error."},
      {400, "{}", "The request was rejected by the server."},
      {0, std::nullopt, "Request failed with status: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(SdkHttpHelper::GetFriendlyError(c.status, c.body), c.expected);
  }
}

TEST(SdkHttpHelper, MaskKey) {
  EXPECT_EQ(SdkHttpHelper::MaskKey(std::nullopt), "****");
  EXPECT_EQ(SdkHttpHelper::MaskKey(""), "****");
  EXPECT_EQ(SdkHttpHelper::MaskKey("12345678"), "****");
  EXPECT_EQ(SdkHttpHelper::MaskKey("123456789"), "1234...6789");
  EXPECT_EQ(SdkHttpHelper::MaskKey("ABCD-0000-WXYZ"), "ABCD...WXYZ");
}

TEST(SdkHttpHelper, JsonContentReplacesTheContentType) {
  const auto body = JsonContent(R"({"a":1})");
  EXPECT_EQ(body.Text, R"({"a":1})");
  EXPECT_EQ(body.ContentType, "application/json; charset=utf-8");
  HttpRequest request;
  request.Headers.emplace_back("content-type", "text/plain");
  SdkHttpHelper::SetJsonContent(request, "[]");
  ASSERT_EQ(request.Headers.size(), 1u);
  EXPECT_EQ(request.Headers[0].second, "application/json; charset=utf-8");
  EXPECT_EQ(request.Body, "[]");
}

}  // namespace
}  // namespace quenvira
