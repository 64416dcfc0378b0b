#include "transport/sdk_json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"
#include "json/json_parser.h"

namespace quenvira {
namespace test {

// A request body with explicit lower-camel-case names.
struct Event {
  std::string EventId;
  std::optional<DateTime> OccurredAt;
  std::int64_t Tokens = 0;
};

// An answer payload whose names are its declared names.
struct Answer {
  std::int32_t Accepted = -1;
  std::string Status = "unset";
};

struct Item {
  std::string Name;
  std::optional<std::int32_t> Level;
};

// One member of every value kind.
struct Everything {
  std::string Text;
  std::optional<std::string> Note;
  bool Flag = false;
  std::int32_t Count = 0;
  std::int64_t Big = 0;
  Decimal Amount;
  std::optional<Decimal> Limit;
  DateTime At;
  std::optional<DateTime> Until;
  Guid Id;
  std::optional<Guid> Ref;
  std::vector<Item> Items;
  std::optional<std::vector<std::string>> Tags;
  Item Child;
  std::optional<Item> Extra;
  std::map<std::string, std::string> Props;
  JsonValue Raw;
  std::optional<JsonValue> MaybeRaw;
};

}  // namespace test

template <>
struct JsonRecord<test::Event> {
  static constexpr auto Fields = std::make_tuple(JsonField{"eventId", &test::Event::EventId},
                                                 JsonField{"occurredAt", &test::Event::OccurredAt},
                                                 JsonField{"tokens", &test::Event::Tokens});
};

template <>
struct JsonRecord<test::Answer> {
  static constexpr auto Fields = std::make_tuple(JsonField{"Accepted", &test::Answer::Accepted},
                                                 JsonField{"Status", &test::Answer::Status});
};

template <>
struct JsonRecord<test::Item> {
  static constexpr auto Fields = std::make_tuple(JsonField{"Name", &test::Item::Name},
                                                 JsonField{"Level+", &test::Item::Level});
};

template <>
struct JsonRecord<test::Everything> {
  using E = test::Everything;
  static constexpr auto Fields = std::make_tuple(
      JsonField{"Text", &E::Text}, JsonField{"Note", &E::Note}, JsonField{"Flag", &E::Flag},
      JsonField{"Count", &E::Count}, JsonField{"Big", &E::Big}, JsonField{"Amount", &E::Amount},
      JsonField{"Limit", &E::Limit}, JsonField{"At", &E::At}, JsonField{"Until", &E::Until},
      JsonField{"Id", &E::Id}, JsonField{"Ref", &E::Ref}, JsonField{"Items", &E::Items},
      JsonField{"Tags", &E::Tags}, JsonField{"Child", &E::Child}, JsonField{"Extra", &E::Extra},
      JsonField{"Props", &E::Props}, JsonField{"Raw", &E::Raw},
      JsonField{"MaybeRaw", &E::MaybeRaw});
};

namespace {

using test::Answer;
using test::Event;
using test::Everything;
using test::Item;

DateTime Utc(int h, int m, int s, std::int64_t fraction) {
  return *DateTime::FromParts(2024, 5, 1, h, m, s, fraction, DateTimeKind::Utc);
}

constexpr const char* kFull =
    "{\"Text\":\"caf\\u00E9\",\"Note\":\"n\",\"Flag\":true,\"Count\":-7,"
    "\"Big\":9223372036854775807,\"Amount\":12.50,\"Limit\":0.001,"
    "\"At\":\"2024-05-01T13:45:07.12Z\",\"Until\":\"2024-05-01T13:45:07Z\","
    "\"Id\":\"00112233-4455-6677-8899-aabbccddeeff\","
    "\"Ref\":\"00112233-4455-6677-8899-aabbccddeeff\","
    "\"Items\":[{\"Name\":\"a\",\"Level\\u002B\":1},{\"Name\":\"b\",\"Level\\u002B\":null}],"
    "\"Tags\":[\"x\",\"y\"],\"Child\":{\"Name\":\"c\",\"Level\\u002B\":2},\"Extra\":null,"
    "\"Props\":{\"k\":\"v\",\"z\":\"\\u003C\"},\"Raw\":{\"n\":1e400},\"MaybeRaw\":[true]}";

Everything Full() {
  Everything e;
  e.Text = "caf\xC3\xA9";
  e.Note = "n";
  e.Flag = true;
  e.Count = -7;
  e.Big = INT64_MAX;
  e.Amount = *Decimal::Parse("12.50");
  e.Limit = Decimal::Parse("0.001");
  e.At = Utc(13, 45, 7, 1'200'000);
  e.Until = Utc(13, 45, 7, 0);
  e.Id = *Guid::Parse("00112233-4455-6677-8899-aabbccddeeff");
  e.Ref = e.Id;
  e.Items = {{"a", 1}, {"b", std::nullopt}};
  e.Tags = std::vector<std::string>{"x", "y"};
  e.Child = {"c", 2};
  e.Props = {{"k", "v"}, {"z", "<"}};
  e.Raw = ParseJson(R"({"n":1e400})");
  e.MaybeRaw = ParseJson("[true]");
  return e;
}

TEST(SdkJson, WritesEveryKindInDeclarationOrder) {
  EXPECT_EQ(SdkJson::Serialize(Full()), kFull);
}

TEST(SdkJson, ReadsBackWhatItWrites) {
  const auto read = SdkJson::Deserialize<Everything>(kFull);
  ASSERT_TRUE(read);
  EXPECT_EQ(SdkJson::Serialize(*read), kFull);
  EXPECT_EQ(read->Amount.ToString(), "12.50");
  EXPECT_EQ(read->At, Utc(13, 45, 7, 1'200'000));
  EXPECT_EQ(read->Items[1].Level, std::nullopt);
  EXPECT_EQ(read->Raw.Find("n")->Text(), "1e400");
}

TEST(SdkJson, AbsentValuesAreWrittenAsNull) {
  Event event{"e1", std::nullopt, 5};
  EXPECT_EQ(SdkJson::Serialize(event), R"({"eventId":"e1","occurredAt":null,"tokens":5})");
  event.OccurredAt = Utc(13, 45, 7, 1'200'000);
  EXPECT_EQ(SdkJson::Serialize(event),
            R"({"eventId":"e1","occurredAt":"2024-05-01T13:45:07.12Z","tokens":5})");
  EXPECT_EQ(SdkJson::Serialize(std::vector<Event>{}), "[]");

  EXPECT_EQ(SdkJson::Serialize(Everything{}),
            "{\"Text\":\"\",\"Note\":null,\"Flag\":false,\"Count\":0,\"Big\":0,\"Amount\":0,"
            "\"Limit\":null,\"At\":\"0001-01-01T00:00:00\",\"Until\":null,"
            "\"Id\":\"00000000-0000-0000-0000-000000000000\",\"Ref\":null,\"Items\":[],"
            "\"Tags\":null,\"Child\":{\"Name\":\"\",\"Level\\u002B\":null},\"Extra\":null,"
            "\"Props\":{},\"Raw\":null,\"MaybeRaw\":null}");
}

TEST(SdkJson, MemberNamesExactOrWithoutLetterCase) {
  const char* text = R"({"accepted":3,"STATUS":"ok"})";
  const auto exact = SdkJson::Deserialize<Answer>(text);
  EXPECT_EQ(exact->Accepted, -1);
  EXPECT_EQ(exact->Status, "unset");
  const auto loose = SdkJson::Deserialize<Answer>(text, &SdkJson::CaseInsensitive());
  EXPECT_EQ(loose->Accepted, 3);
  EXPECT_EQ(loose->Status, "ok");

  // The later occurrence wins, also when it differs only in letter case.
  const char* twice = R"({"Accepted":1,"accepted":2})";
  EXPECT_EQ(SdkJson::Deserialize<Answer>(twice)->Accepted, 1);
  EXPECT_EQ(SdkJson::Deserialize<Answer>(twice, &SdkJson::CaseInsensitive())->Accepted, 2);
  EXPECT_EQ(SdkJson::Deserialize<Answer>(R"({"Accepted":1,"Accepted":9})")->Accepted, 9);
}

// Names match without letter case exactly when ASCII case folding makes them equal: every pair of
// bytes, so that no other pair differing in the case bit ('@' and '`', '_' and DEL) matches.
TEST(SdkJson, LetterCaseIsIgnoredForAsciiLettersAlone) {
  JsonReadOptions loose;
  loose.CaseInsensitive = true;
  int mismatches = 0;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const char wire[] = {'x', static_cast<char>(a), 'y'};
      const char name[] = {'x', static_cast<char>(b), 'y'};
      const std::string_view w(wire, 3), n(name, 3);
      if (detail::NamesMatch(w, n, loose) != EqualsIgnoreCase(w, n)) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
}

TEST(SdkJson, UndeclaredMembersAreSkippedWhateverTheirValue) {
  const auto read = SdkJson::Deserialize<Answer>(
      R"({"extra":{"deep":[1,{"x":null}]},"Accepted":4,"more":"1.5","n":1e400,"b":false})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Accepted, 4);
  EXPECT_EQ(read->Status, "unset");
}

TEST(SdkJson, NullGivesNoValueForTextListsMapsRecordsAndOptionals) {
  const auto read = SdkJson::Deserialize<Everything>(
      R"({"Text":null,"Note":null,"Limit":null,"Until":null,"Ref":null,"Items":null,"Tags":null,
          "Child":null,"Extra":null,"Props":null,"Raw":null,"MaybeRaw":null})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Text, "");
  EXPECT_FALSE(read->Note || read->Limit || read->Until || read->Ref || read->Tags || read->Extra ||
               read->MaybeRaw);
  EXPECT_TRUE(read->Items.empty());
  EXPECT_TRUE(read->Props.empty());
  EXPECT_EQ(read->Child.Name, "");
  EXPECT_TRUE(read->Raw.IsNull());

  EXPECT_EQ(SdkJson::Deserialize<Answer>("null"), std::nullopt);
  EXPECT_EQ(SdkJson::Deserialize<std::vector<Answer>>(" null "), std::nullopt);
}

TEST(SdkJson, ReadFaults) {
  struct Case {
    const char* Text;
    const char* InMessage;  // a part of the message
  };
  const Case cases[] = {
      {R"({"Count":"5"})", "'$.Count'"},
      {R"({"Text":5})", "expected a string, found the number 5"},
      {R"({"Count":1.5})", "32-bit integer"},
      {R"({"Count":1e2})", "32-bit integer"},
      {R"({"Count":2147483648})", "32-bit integer"},
      {R"({"Big":9223372036854775808})", "64-bit integer"},
      {R"({"Count":null})", "found null"},
      {R"({"Flag":null})", "true or false"},
      {R"({"Flag":1})", "true or false"},
      {R"({"Amount":null})", "decimal"},
      {R"({"Amount":"1.5"})", "decimal"},
      {R"({"Amount":1e400})", "decimal"},
      {R"({"Limit":79228162514264337593543950336})", "'$.Limit'"},
      {R"({"At":null})", "ISO 8601"},
      {R"({"At":1714571107})", "ISO 8601"},
      {R"({"At":"soon"})", "ISO 8601"},
      {R"({"Id":"0011223344556677-8899aabbccddeeff"})", "unique identifier"},
      {R"({"Items":{}})", "an array"},
      {R"({"Items":[{"Name":"a"},{"Level+":"2"}]})", "'$.Items[1].Level+'"},
      {R"({"Child":[]})", "'$.Child'"},
      {R"({"Props":{"k":1}})", "'$.Props.k'"},
      {R"({"Tags":[null,1]})", "'$.Tags[1]'"},
      {R"([])", "'$'"},
      {R"({"Count":1}{"Count":2})", "invalid after a value"},
      {R"({"Count":1} 2)", "invalid after a value"},
      {R"({"Count":1,})", "trailing comma"},
      {"{\"Count\":1 /* c */}", "comment"},
      {"", "no JSON value"},
      {" \n ", "no JSON value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      SdkJson::Deserialize<Everything>(c.Text, &SdkJson::CaseInsensitive());
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.InMessage), std::string::npos) << e.what();
    }
  }
}

TEST(SdkJson, NestingBeyond64LevelsFails) {
  auto nested = [](int depth) {
    return "{\"Raw\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_NO_THROW(SdkJson::Deserialize<Everything>(nested(64)));
  EXPECT_THROW(SdkJson::Deserialize<Everything>(nested(65)), JsonError);
}

TEST(SdkJson, DatesReadFromIso8601) {
  struct Case {
    const char* Text;
    DateTime Expected;
  };
  const Case cases[] = {
      {"2024-05-01T13:45:07.12Z", Utc(13, 45, 7, 1'200'000)},
      {"2024-05-01T15:45:07+02:00", Utc(13, 45, 7, 0)},
      {"2024-05-01T13:45:07",
       *DateTime::FromParts(2024, 5, 1, 13, 45, 7, 0, DateTimeKind::Unspecified)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto read = SdkJson::Deserialize<Everything>(std::string("{\"At\":\"") + c.Text + "\"}");
    EXPECT_EQ(read->At, c.Expected);
  }
}

TEST(SdkJson, TopLevelListsAndRawElements) {
  const auto answers =
      SdkJson::Deserialize<std::vector<Answer>>(R"([{"Accepted":1},{"Status":"s"}])");
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->size(), 2u);
  EXPECT_EQ((*answers)[0].Accepted, 1);
  EXPECT_EQ((*answers)[1].Status, "s");

  const JsonValue element = SdkJson::DeserializeElement(R"({"error":{"message":"m","n":1e400}})");
  EXPECT_EQ(element.Find("error")->Find("n")->Text(), "1e400");
  EXPECT_TRUE(SdkJson::DeserializeElement("null").IsNull());
  EXPECT_THROW(SdkJson::DeserializeElement("{} {}"), JsonError);

  JsonWriter w;
  w.BeginObject();
  w.Key("payload");
  SdkJson::Write(w, Answer{2, "ok"});
  w.EndObject();
  EXPECT_EQ(w.Text(), R"({"payload":{"Accepted":2,"Status":"ok"}})");
}

}  // namespace
}  // namespace quenvira
