#include <gtest/gtest.h>

#include <string>

#include "json/json_parser.h"

namespace quenvira {
namespace {

std::string Nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonParser, AcceptsOneValueAndKeepsNumbersAsWritten) {
  struct Case {
    const char* Text;
    JsonKind Kind;
    const char* NumberText;  // for numbers: the text kept
  };
  const Case cases[] = {
      {"null", JsonKind::Null, ""},
      {" \t\r\n true \n", JsonKind::Bool, ""},
      {"\"x\"", JsonKind::String, ""},
      {"[1, 2]", JsonKind::Array, ""},
      {"{\"a\": {}}", JsonKind::Object, ""},
      {"12.50", JsonKind::Number, "12.50"},
      {"-0.5E+3", JsonKind::Number, "-0.5E+3"},
      {"1e400", JsonKind::Number, "1e400"},
      {"18446744073709551616", JsonKind::Number, "18446744073709551616"},
      {"-9223372036854775808", JsonKind::Number, "-9223372036854775808"},
      {"79228162514264337593543950335", JsonKind::Number, "79228162514264337593543950335"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const JsonValue v = ParseJson(c.Text);
    EXPECT_EQ(v.Kind(), c.Kind);
    if (c.Kind == JsonKind::Number) {
      EXPECT_EQ(v.Text(), c.NumberText);
    }
  }
}

TEST(JsonParser, StrictByDefault) {
  const char* cases[] = {
      "",        "   ",        "1 2",           "{} x",         "{\"a\":1}{}",
      "[1,]",    "{\"a\":1,}", "// note\n1",    "/* note */ 1", "1 // note",
      "[1",      "{\"a\" 1}",  "{'a':1}",       "01",           "NaN",
      "+1",      ".5",         "\"tab\there\"", "\"\xC3\x28\"", "\"\xED\xA0\x80\"",
      "\"\\x\"", "\"\\u12\"",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseJson(text), JsonError);
  }
}

TEST(JsonParser, CommentsAndTrailingCommasWhenAllowed) {
  JsonParseOptions options;
  options.AllowComments = true;
  options.AllowTrailingCommas = true;
  const JsonValue v = ParseJson("// head\n{\"a\": [1, 2,], /* mid */ \"b\": 3,} // tail", options);
  ASSERT_TRUE(v.IsObject());
  ASSERT_EQ(v.Members().size(), 2u);
  EXPECT_EQ(v.Find("a")->Items().size(), 2u);
  EXPECT_EQ(v.Find("b")->Text(), "3");
}

TEST(JsonParser, DepthLimit) {
  EXPECT_NO_THROW(ParseJson(Nested(64)));
  EXPECT_THROW(ParseJson(Nested(65)), JsonError);

  std::string objects;
  for (int i = 0; i < 64; ++i)
    objects += "{\"a\":";
  objects += "1" + std::string(64, '}');
  EXPECT_NO_THROW(ParseJson(objects));
  EXPECT_THROW(ParseJson("[" + objects + "]"), JsonError);

  JsonParseOptions shallow;
  shallow.MaxDepth = 2;
  EXPECT_NO_THROW(ParseJson("[[1]]", shallow));
  EXPECT_THROW(ParseJson("[[[1]]]", shallow), JsonError);
}

TEST(JsonParser, MegabyteOfOpenBracketsFailsOnDepth) {
  try {
    ParseJson(std::string(1 << 20, '['));
    FAIL() << "no error";
  } catch (const JsonError& e) {
    EXPECT_NE(std::string(e.what()).find("depth"), std::string::npos) << e.what();
  }
}

TEST(JsonParser, ErrorsNameLineAndPosition) {
  struct Case {
    const char* Text;
    const char* Expected;  // a part of the message
  };
  const Case cases[] = {
      {"1 x", "'x' is invalid after a value. Line 0, position 2."},
      {"{\n  \"a\": 1,\n}", "trailing comma is not allowed. Line 2, position 0."},
      {"[1, // c\n2]", "comment, which is not allowed. Line 0, position 4."},
      {"[1", "Line 0, position 2."},
      {"", "no JSON value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      ParseJson(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
    }
  }
}

TEST(JsonParser, StringsAreUnescapedToUtf8) {
  const JsonValue v = ParseJson(R"(["\u00e9\"\\\/\n", "\ud83d\ude00", "caf)"
                                "\xC3\xA9"
                                R"("])");
  ASSERT_EQ(v.Items().size(), 3u);
  EXPECT_EQ(v.Items()[0].Text(), "\xC3\xA9\"\\/\n");
  EXPECT_EQ(v.Items()[1].Text(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(v.Items()[2].Text(), "caf\xC3\xA9");
}

TEST(JsonValue, DuplicatesKeptInOrderAndLookupTakesLast) {
  const JsonValue v = ParseJson(R"({"a":1,"A":2,"b":3,"a":4})");
  ASSERT_EQ(v.Members().size(), 4u);
  EXPECT_EQ(v.Members()[1].first, "A");
  EXPECT_EQ(v.Find("a")->Text(), "4");
  EXPECT_EQ(v.Find("A")->Text(), "2");
  EXPECT_EQ(v.Find("B"), nullptr);
  EXPECT_EQ(v.FindCaseInsensitive("B")->Text(), "3");
  EXPECT_EQ(v.FindCaseInsensitive("A")->Text(), "4");

  const JsonValue second = ParseJson(R"({"a":1,"A":2})");
  EXPECT_EQ(second.FindCaseInsensitive("a")->Text(), "2");
  EXPECT_EQ(ParseJson("[1]").Find("a"), nullptr);
}

TEST(JsonValue, IntegerReadings) {
  struct Case {
    const char* Text;
    std::optional<std::int64_t> As64;
    std::optional<std::int32_t> As32;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"-1", -1, -1},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 2147483648, std::nullopt},
      {"-2147483648", -2147483648LL, -2147483647 - 1},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseInt64(c.Text), c.As64);
    EXPECT_EQ(ParseInt32(c.Text), c.As32);
  }
}

}  // namespace
}  // namespace quenvira
