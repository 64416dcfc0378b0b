#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "amount.h"
#include "iso_time.h"
#include "json_lite.h"
#include "stand_in_service.h"

namespace quenvira::standin::detail {
namespace {

TEST(StandInAmount, ParsesAndWritesPlainNotationKeepingScale) {
  struct Row {
    const char* in;
    const char* out;
  };
  for (const Row& row : {Row{"12.50", "12.50"}, Row{"0.125", "0.125"}, Row{"-3", "-3"},
                         Row{".5", "0.5"}, Row{"-0.05", "-0.05"}, Row{"100", "100"}}) {
    SCOPED_TRACE(row.in);
    auto amount = Amount::Parse(row.in);
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->ToString(), row.out);
  }
  for (const char* bad : {"", "-", "1e2", "1.2.3", "99999999999999999999", "1,0"})
    EXPECT_FALSE(Amount::Parse(bad)) << bad;
  EXPECT_EQ(Subtract(*Amount::Parse("100"), *Amount::Parse("2.50"))->ToString(), "97.50");
  EXPECT_EQ(Compare(*Amount::Parse("10"), *Amount::Parse("10.00")), 0);
  EXPECT_EQ(Compare(*Amount::Parse("9.99"), *Amount::Parse("10")), -1);
}

TEST(StandInIsoTime, RoundTripsAndConvertsOffsetsToUtc) {
  struct Row {
    const char* in;
    const char* utc;
  };
  for (const Row& row : {Row{"2025-03-01T10:00:00Z", "2025-03-01T10:00:00Z"},
                         Row{"2025-03-01T10:00:00.5Z", "2025-03-01T10:00:00.5Z"},
                         Row{"2025-03-01T00:00:00.0000000Z", "2025-03-01T00:00:00Z"},
                         Row{"2024-05-01T13:45:07.1234567Z", "2024-05-01T13:45:07.1234567Z"},
                         Row{"2025-03-01T10:00:00+02:00", "2025-03-01T08:00:00Z"},
                         Row{"2025-01-01T01:00:00-02:30", "2025-01-01T03:30:00Z"},
                         Row{"2024-02-29T12:00:00", "2024-02-29T12:00:00Z"},
                         Row{"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"}}) {
    SCOPED_TRACE(row.in);
    auto ticks = ParseIsoTime(row.in);
    ASSERT_TRUE(ticks);
    EXPECT_EQ(FormatIsoTime(*ticks), row.utc);
  }
  for (const char* bad : {"2025-02-29T00:00:00Z", "2025-03-01", "2025-03-01T10:00:00ZZ",
                          "2025-13-01T00:00:00Z", "2025-03-01T10:00:00.Z"})
    EXPECT_FALSE(ParseIsoTime(bad)) << bad;
  EXPECT_LT(*ParseIsoTime("2025-02-28T23:59:59.9999999Z"), *ParseIsoTime("2025-03-01T00:00:00Z"));
}

TEST(StandInJson, ReadsStrictJsonAndEscapesOnWrite) {
  auto doc = ParseJson(R"( {"a":[1,-2.50,true,null],"s":"\u00e9\"\n","a2":{}} )");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Find("a")->Items[1].Text, "-2.50");
  EXPECT_EQ(*doc->StringOf("s"), "\xC3\xA9\"\n");
  for (const char* bad : {"", "{", "{\"a\":1,}", "[1] 2", "// c\n{}", "{'a':1}", "01", "\"\x01\""})
    EXPECT_FALSE(ParseJson(bad)) << bad;
  EXPECT_TRUE(ParseJson(std::string(64, '[') + std::string(64, ']')));
  EXPECT_FALSE(ParseJson(std::string(65, '[') + std::string(65, ']')));
  EXPECT_EQ(JsonQuote("a\"b\\\x01"), R"("a\"b\\\u0001")");
}

TEST(StandInConfig, ReadsTheDemoConfiguration) {
  const auto path =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
      "tools/stand-in-service/demo-config.json";
  const StandInOptions options = LoadConfigFile(path.string());
  ASSERT_EQ(options.Wallets.size(), 1u);
  EXPECT_EQ(options.Wallets[0].LicenseKey, "DEMO-LICENSE-0001");
  EXPECT_EQ(options.Wallets[0].Balance, "100.00");
  EXPECT_EQ(options.Wallets[0].PlanName, "Pro");
  EXPECT_EQ(options.Prices.at("export"), "2.50");

  EXPECT_THROW(ParseConfig(R"({"wallets":[{"balance":1}]})"), std::runtime_error);
  EXPECT_THROW(ParseConfig(R"({"prices":{"x":true}})"), std::runtime_error);
  EXPECT_THROW(ParseConfig("[]"), std::runtime_error);
  EXPECT_EQ(ParseConfig(R"({"apiKey":"k"})").ApiKey, "k");
}

}  // namespace
}  // namespace quenvira::standin::detail
