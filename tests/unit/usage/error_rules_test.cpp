#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "usage/meter_manager.h"
#include "usage/usage_report_manager.h"

namespace quenvira::test {
namespace {

TEST(UsageErrorRulesTest, CodeAndMessageOfAFailedUsageAnswer) {
  struct Case {
    int Status;
    std::string Body, Code, Message;
  };
  const Case cases[] = {
      {401, "", "Unauthorized", "Authorization failed. Please check your API key."},
      {403, "", "AccessDenied", "Access denied."},
      {404, "", "NotFound", ""},
      {408, "", "NetworkError", "Request failed with status: 408"},
      {429, "", "RateLimited", "Request failed with status: 429"},
      {418, "", "RequestFailed", "Request failed with status: 418"},
      {502, "<html>bad gateway</html>", "ServerError", "Request failed with status: 502"},
      {500, R"({"errorCode":"  "})", "ServerError", "The licensing server encountered an error."},
      {400, R"({"errorCode":7})", "RequestFailed", "The request was rejected by the server."},
      {400, R"({"data":{"errorCode":"Nested"}})", "RequestFailed", "Nested"},
      {429, R"({"errorCode":"RateLimited"})", "RateLimited",
       "Too many usage reports; try again shortly."},
      {403, R"({"errorCode":"usagedisabled"})", "usagedisabled", "usagedisabled"},
      {403, R"({"errorCode":"UsageDisabled"})", "UsageDisabled",
       "The usage counter is turned off for this product."},
      {403, R"({"errorCode":"AppReportingDisabled"})", "AppReportingDisabled",
       "This product does not accept usage reported by the app."},
      {403, R"({"errorCode":"ApiKeyNotForProduct","message":"Key for another product"})",
       "ApiKeyNotForProduct", "Key for another product"},
      {403, R"({"errorCode":"ApiKeyNotForProduct"})", "ApiKeyNotForProduct",
       "This API key does not belong to the product of this license."},
      {500, R"({"errorCode":"Other"})", "Other", "Other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
    const auto code = UsageReportManager::UsageErrorCode(c.Status, c.Body);
    EXPECT_EQ(code, c.Code);
    const auto message = UsageReportManager::UsageErrorMessage(c.Status, c.Body, code);
    if (c.Status == 404 && c.Body.empty())
      EXPECT_FALSE(message.empty());  // the fixed not-found sentence
    else
      EXPECT_EQ(message, c.Message);
  }
}

TEST(MeterErrorRulesTest, ExtractsTheServiceCode) {
  struct Case {
    std::string Body;
    std::optional<std::string> Code;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"not json", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"errorCode":"Top","data":{"errorCode":"Inner"}})", "Top"},
      {R"({"errorCode":5,"data":{"errorCode":"Inner"}})", "Inner"},
      {R"({"data":"errorCode"})", std::nullopt},
      {R"({"errorCode":""})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(MeterManager::TryExtractErrorCode(c.Body), c.Code);
  }
}

TEST(MeterErrorRulesTest, MapsStatusesAndMessages) {
  struct Case {
    int Status;
    std::string Body, Code, Message;
  };
  const Case cases[] = {
      {401, "", "Unauthorized", "Authorization failed. Please check your API key."},
      {402, "", "InsufficientBalance", "Request failed with status: 402"},
      {403, "", "AccessDenied", "Access denied."},
      {408, "", "NetworkError", "Request failed with status: 408"},
      {409, "", "Conflict", "Request failed with status: 409"},
      {422, "", "PricingNotConfigured", "Request failed with status: 422"},
      {429, "", "RequestFailed", "Request failed with status: 429"},
      {500, "", "ServerError", "The licensing server encountered an error."},
      {599, "", "ServerError", "Request failed with status: 599"},
      {409, R"({"errorCode":""})", "Conflict", "Request failed with status: 409"},
      {400, R"({"errorCode":"ProductAccessDenied"})", "ProductAccessDenied",
       "The API key is not authorized for this license's product."},
      {400, R"({"errorCode":"Unknown"})", "Unknown", "Unknown"},
      {401, R"({"message":"Key revoked","errorCode":"Unauthorized"})", "Unauthorized",
       "Key revoked"},
      {401, R"({"message":"unauthorized"})", "Unauthorized",
       "The API key is not valid for this product."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
    const auto code = MeterManager::MapStatusToErrorCode(c.Status, c.Body);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(MeterManager::FriendlyMessage(c.Status, c.Body, code), c.Message);
  }
}

TEST(MeterErrorRulesTest, DescribesKnownCodesExactly) {
  EXPECT_EQ(MeterManager::DescribeErrorCode("MissingOperationId"),
            "An operation id is required for meter consume.");
  EXPECT_EQ(MeterManager::DescribeErrorCode("InternalError"),
            MeterManager::DescribeErrorCode("ServerError"));
  EXPECT_EQ(MeterManager::DescribeErrorCode("NetworkError"),
            "Could not reach the licensing server.");
  EXPECT_EQ(MeterManager::DescribeErrorCode("networkerror"), std::nullopt);
  EXPECT_EQ(MeterManager::DescribeErrorCode(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quenvira::test
