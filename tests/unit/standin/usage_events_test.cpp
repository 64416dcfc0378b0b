#include <string>

#include "stand_in_fixture.h"

namespace quenvira::standin::test {
namespace {

std::string Event(const std::string& id, const std::string& model, int input, int output,
                  const std::string& occurred_at = "null") {
  return R"({"eventId":")" + id + R"(","meter":"llm","model":")" + model + R"(","inputTokens":)" +
         std::to_string(input) + R"(,"outputTokens":)" + std::to_string(output) +
         R"(,"cachedInputTokens":1,"cacheWriteTokens":0,"reasoningTokens":2,"quantity":0,"occurredAt":)" +
         occurred_at + "}";
}

std::vector<std::string> Statuses(const detail::JsonValue& data) {
  std::vector<std::string> out;
  for (const auto& item : data.Find("results")->Items)
    out.push_back(*item.StringOf("status"));
  return out;
}

TEST_F(StandInTest, EachEventIdIsCountedOncePerLicenseKey) {
  auto first = PostEvents(Event("e1", "gpt", 10, 5) + "," + Event("e2", "gpt", 1, 1) + "," +
                          Event("e1", "gpt", 10, 5));
  ASSERT_EQ(first->status, 200);
  auto data = Data(first);
  EXPECT_EQ(Statuses(data), (std::vector<std::string>{"accepted", "accepted", "duplicate"}));
  EXPECT_EQ(*data.IntegerOf("accepted"), 2);
  EXPECT_EQ(*data.IntegerOf("duplicates"), 1);
  EXPECT_EQ(*data.IntegerOf("quarantined"), 0);

  // A re-send is all duplicates; the same id under another key is a new event.
  EXPECT_EQ(Statuses(Data(PostEvents(Event("e1", "gpt", 10, 5)))),
            std::vector<std::string>{"duplicate"});
  EXPECT_EQ(Statuses(Data(PostEvents(Event("e1", "gpt", 10, 5), "OTHER-KEY"))),
            std::vector<std::string>{"accepted"});
}

TEST_F(StandInTest, InvalidEventsAreRejectedWithACodeAndNotCounted) {
  auto data = Data(PostEvents(Event("", "m", 1, 1) + "," + Event("neg", "m", -1, 1) + "," +
                              Event("bad-time", "m", 1, 1, "\"yesterday\"") + "," +
                              Event("ok", "m", 1, 1)));
  EXPECT_EQ(Statuses(data),
            (std::vector<std::string>{"rejected", "rejected", "rejected", "accepted"}));
  EXPECT_EQ(*data.IntegerOf("rejected"), 3);
  EXPECT_EQ(*data.Find("results")->Items[0].StringOf("code"), "MissingEventId");
  // A rejected id was not counted, so it is accepted once it is valid.
  EXPECT_EQ(Statuses(Data(PostEvents(Event("neg", "m", 1, 1)))),
            std::vector<std::string>{"accepted"});
}

TEST_F(StandInTest, RequestsWithoutLicenseKeyOrWithBadBodiesAreRefused) {
  auto client = Client();
  auto no_key = client.Post("/api/usage/v1/app/events", R"({"events":[]})", "application/json");
  EXPECT_EQ(no_key->status, 401);
  EXPECT_EQ(ErrorCode(no_key), "InvalidLicense");
  EXPECT_EQ(client.Get("/api/usage/v1/app/usage")->status, 401);

  auto bad = client.Post("/api/usage/v1/app/events", {{"X-License-Key", kKey}},
                         "{\"events\":", "application/json");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(ErrorCode(bad), "InvalidRequest");
}

TEST_F(StandInTest, TotalsSumCountedEventsOverallAndByModel) {
  PostEvents(Event("a", "gpt", 10, 20) + "," + Event("b", "claude", 3, 4) + "," +
             Event("c", "gpt", 1, 2) + "," + Event("a", "gpt", 100, 100));
  auto result = Client().Get("/api/usage/v1/app/usage", {{"X-License-Key", kKey}});
  ASSERT_EQ(result->status, 200) << result->body;
  auto data = Data(result);
  const auto& total = *data.Find("total");
  EXPECT_EQ(*total.IntegerOf("eventCount"), 3);
  EXPECT_EQ(*total.IntegerOf("inputTokens"), 14);
  EXPECT_EQ(*total.IntegerOf("outputTokens"), 26);
  EXPECT_EQ(*total.IntegerOf("cachedInputTokens"), 3);
  EXPECT_EQ(*total.IntegerOf("reasoningTokens"), 6);
  EXPECT_TRUE(data.Find("appReportingAllowed")->Boolean);
  EXPECT_TRUE(data.Find("lastEventAt")->IsString());

  const auto& by_model = data.Find("byModel")->Items;
  ASSERT_EQ(by_model.size(), 2u);
  EXPECT_EQ(*by_model[0].StringOf("model"), "claude");
  EXPECT_EQ(*by_model[0].IntegerOf("eventCount"), 1);
  EXPECT_EQ(*by_model[1].StringOf("model"), "gpt");
  EXPECT_EQ(*by_model[1].StringOf("meter"), "llm");
  EXPECT_EQ(*by_model[1].IntegerOf("inputTokens"), 11);

  // Another key sees nothing of these.
  auto other = Data(Client().Get("/api/usage/v1/app/usage", {{"X-License-Key", "OTHER"}}));
  EXPECT_EQ(*other.Find("total")->IntegerOf("eventCount"), 0);
  EXPECT_TRUE(other.Find("lastEventAt")->IsNull());
}

TEST_F(StandInTest, TotalsFilterByOccurrenceTimeWithinTheAskedPeriod) {
  PostEvents(Event("feb", "m", 1, 0, "\"2025-02-28T23:59:59.9999999Z\"") + "," +
             Event("mar1", "m", 2, 0, "\"2025-03-01T00:00:00Z\"") + "," +
             Event("mar15", "m", 4, 0, "\"2025-03-15T12:00:00.5+02:00\"") + "," +
             Event("apr", "m", 8, 0, "\"2025-04-01T00:00:00Z\""));
  struct Row {
    std::string query;
    int input;
  };
  const Row rows[] = {
      {"from=2025-03-01T00%3A00%3A00.0000000Z&to=2025-03-31T23%3A59%3A59.0000000Z", 6},
      {"from=2025-03-01T00%3A00%3A00.0000000Z", 14},
      {"to=2025-03-01T00%3A00%3A00.0000000Z", 3},  // both ends are inside the period
      {"", 15},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    auto result = Client().Get("/api/usage/v1/app/usage?" + row.query, {{"X-License-Key", kKey}});
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(*Data(result).Find("total")->IntegerOf("inputTokens"), row.input);
  }
  auto data = Data(Client().Get(
      "/api/usage/v1/app/usage?from=2025-03-01T00%3A00%3A00.0000000Z&to=2025-03-02T00%3A00%3A00Z",
      {{"X-License-Key", kKey}}));
  EXPECT_EQ(*data.StringOf("from"), "2025-03-01T00:00:00Z");
  EXPECT_EQ(*data.StringOf("to"), "2025-03-02T00:00:00Z");

  auto bad = Client().Get("/api/usage/v1/app/usage?from=March", {{"X-License-Key", kKey}});
  EXPECT_EQ(bad->status, 400);
}

}  // namespace
}  // namespace quenvira::standin::test
