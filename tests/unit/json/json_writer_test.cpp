#include <gtest/gtest.h>

#include <string>

#include "json/json_parser.h"
#include "json/json_writer.h"

namespace quenvira {
namespace {

std::string Quoted(std::string_view utf8) {
  std::string out;
  AppendJsonString(out, utf8);
  return out;
}

TEST(JsonEscaping, ConservativeAsciiOutput) {
  struct Case {
    const char* Input;
    const char* Expected;
  };
  const Case cases[] = {
      {"plain text 123 ~!@#$%^*()-_=[]{}|;:,./?", "\"plain text 123 ~!@#$%^*()-_=[]{}|;:,./?\""},
      {"a\"+\xC3\xA9", "\"a\\u0022\\u002B\\u00E9\""},
      {"&'<>`", "\"\\u0026\\u0027\\u003C\\u003E\\u0060\""},
      {"\\\n\r\t\b\f", "\"\\\\\\n\\r\\t\\b\\f\""},
      {"\x01\x1F\x7F", "\"\\u0001\\u001F\\u007F\""},
      {"\xE2\x82\xAC", "\"\\u20AC\""},
      {"\xEF\xBF\xBF", "\"\\uFFFF\""},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
      {"\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\""},
      // Invalid UTF-8: each ill-formed part becomes one U+FFFD.
      {"\xC3(", "\"\\uFFFD(\""},
      {"x\xE2\x82", "\"x\\uFFFD\""},
      {"\xC0\xAF", "\"\\uFFFD\\uFFFD\""},
      {"\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},
      {"\xF4\x90\x80\x80", "\"\\uFFFD\\uFFFD\\uFFFD\\uFFFD\""},
      {"\xFF", "\"\\uFFFD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(Quoted(c.Input), c.Expected);
  }
  EXPECT_EQ(Quoted(std::string_view("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(JsonEscaping, EscapedTextParsesBackToTheSameUtf8) {
  std::string all;
  for (int c = 1; c < 0x80; ++c)
    all.push_back(static_cast<char>(c));
  all += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string quoted = Quoted(all);
  for (char c : quoted)
    EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(ParseJson(quoted).Text(), all);
}

TEST(JsonWriter, PlacesCommasAndWritesEachKind) {
  JsonWriter w;
  w.BeginObject();
  w.Key("ok");
  w.Bool(true);
  w.Key("n");
  w.Null();
  w.Key("min");
  w.Int(INT64_MIN);
  w.Key("list");
  w.BeginArray();
  w.Int(1);
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.String("s");
  w.EndArray();
  w.EscapedKey("\"pre\"");
  w.Raw("[1,2]");
  w.Key("amount");
  w.Number(*Decimal::Parse("12.50"));
  w.Key("none");
  w.Number(std::optional<Decimal>());
  w.Key("text");
  w.String(std::optional<std::string>("a+b"));
  w.Key("missing");
  w.String(std::optional<std::string>());
  w.EndObject();
  EXPECT_EQ(
      w.Text(),
      "{\"ok\":true,\"n\":null,\"min\":-9223372036854775808,\"list\":[1,{},[],\"s\"],"
      "\"pre\":[1,2],\"amount\":12.50,\"none\":null,\"text\":\"a\\u002Bb\",\"missing\":null}");
}

// A name written in the source is copied as its wire text when plain, and escaped like a name
// known only at run time otherwise (also when too long for the wire text kept with it).
TEST(JsonWriter, SourceNamesAndRunTimeNamesWriteTheSameBytes) {
  JsonWriter source, runtime;
  source.BeginObject();
  runtime.BeginObject();
  const auto both = [&](const JsonName& name, std::string_view text) {
    source.Key(name);
    source.Int(1);
    runtime.Key(std::string(text));
    runtime.Int(1);
  };
  both("balance", "balance");
  both("", "");
  both("a\"b", "a\"b");
  both("x+y<z>", "x+y<z>");
  both("tab\there", "tab\there");
  both("\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9");
  both("a_name_of_thirty_seven_characters_xyz", "a_name_of_thirty_seven_characters_xyz");
  both("a_name_of_thirty_eight_characters_wxyz", "a_name_of_thirty_eight_characters_wxyz");
  both("a name far longer than the wire text kept with a name in the source",
       "a name far longer than the wire text kept with a name in the source");
  source.EndObject();
  runtime.EndObject();
  EXPECT_EQ(source.Text(), runtime.Text());
  EXPECT_EQ(source.Text().substr(0, 20), R"({"balance":1,"":1,"a)");
  EXPECT_NE(source.Text().find(R"("a\u0022b":1)"), std::string::npos);
}

TEST(JsonWriter, DatesAndGuids) {
  const DateTime utc = *DateTime::FromParts(2024, 5, 1, 13, 45, 7, 1'200'000, DateTimeKind::Utc);
  const DateTime whole = *DateTime::FromParts(2024, 5, 1, 13, 45, 7, 0, DateTimeKind::Utc);
  const DateTime plain = *DateTime::FromParts(2025, 3, 1, 0, 0, 0, 0, DateTimeKind::Unspecified);
  Guid id;
  for (int i = 0; i < 16; ++i)
    id.Bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  JsonWriter w;
  w.BeginArray();
  w.DateTrimmed(utc);
  w.DateTrimmed(whole);
  w.DateRoundTrip(whole);
  w.DateTrimmed(plain);
  w.GuidValue(id);
  w.EndArray();
  EXPECT_EQ(w.Text(),
            "[\"2024-05-01T13:45:07.12Z\",\"2024-05-01T13:45:07Z\","
            "\"2024-05-01T13:45:07.0000000Z\",\"2025-03-01T00:00:00\","
            "\"a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf\"]");

  // A local time's offset is written with a plain sign, not escaped as text would be.
  const DateTime local = utc.ToLocal();
  JsonWriter l;
  l.DateTrimmed(local);
  EXPECT_EQ(l.Text(), "\"" + FormatTrimmed(local) + "\"");
}

TEST(JsonWriter, RewritesDomWithItsOwnEscaping) {
  const JsonValue v = ParseJson(R"({"k+":["+",1e400,12.50,true,null,{}],"k+":"dup"})");
  JsonWriter w;
  w.Value(v);
  EXPECT_EQ(w.Text(), R"({"k\u002B":["\u002B",1e400,12.50,true,null,{}],"k\u002B":"dup"})");
}

}  // namespace
}  // namespace quenvira
