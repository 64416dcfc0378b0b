#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "json_lite.h"
#include "stand_in_service.h"

namespace quenvira::standin::test {

inline constexpr const char* kKey = "KEY-0001";

// A running service with one wallet (12.50, threshold 5.00) and two prices, and a client for it.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StandInOptions options;
    WalletConfig wallet;
    wallet.LicenseKey = kKey;
    wallet.Balance = "12.50";
    wallet.LowBalanceThreshold = "5.00";
    wallet.PlanName = "Pro";
    options.Wallets.push_back(wallet);
    options.Prices["export"] = "2.50";
    options.Prices["summarize"] = "1.25";
    Customize(options);
    service_.Start(options);
  }
  void TearDown() override { service_.Stop(); }
  virtual void Customize(StandInOptions&) {}

  httplib::Client Client() {
    httplib::Client client("127.0.0.1", service_.Port());
    client.set_read_timeout(10, 0);
    return client;
  }

  httplib::Result PostEvents(const std::string& events, const std::string& key = kKey) {
    return Client().Post("/api/usage/v1/app/events", {{"X-License-Key", key}},
                         R"({"events":[)" + events + "]}", "application/json");
  }

  httplib::Result Consume(const std::string& op, const std::string& feature, int quantity,
                          const std::string& key = kKey) {
    const std::string body = detail::ObjectWriter()
                                 .String("licenseKey", key)
                                 .String("featureName", feature)
                                 .String("idempotencyKey", op)
                                 .Integer("quantity", quantity)
                                 .String("hardwareId", "hw")
                                 .Null("activationId")
                                 .Finish();
    return Client().Post("/api/meter/consume", body, "application/json");
  }

  // The "data" member of an answer body; fails the test when the body is no envelope.
  static detail::JsonValue Data(const httplib::Result& result) {
    EXPECT_TRUE(result) << httplib::to_string(result.error());
    if (!result) return {};
    auto document = detail::ParseJson(result->body);
    EXPECT_TRUE(document && document->IsObject()) << result->body;
    if (!document || document->Find("data") == nullptr) return {};
    return *document->Find("data");
  }

  static std::string ErrorCode(const httplib::Result& result) {
    if (!result) return "<no answer>";
    auto document = detail::ParseJson(result->body);
    return document ? document->StringOf("errorCode").value_or("") : "<not JSON>";
  }

  StandInService service_;
};

}  // namespace quenvira::standin::test
