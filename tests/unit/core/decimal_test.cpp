#include "core/decimal.h"

#include <gtest/gtest.h>

namespace quenvira {
namespace {

TEST(DecimalTest, ParsesAndPrintsExactly) {
  struct Case {
    const char* Text;
    const char* Printed;
    int Scale;
  };
  const Case cases[] = {
      {"0", "0", 0},
      {"-0", "0", 0},
      {"-0.00", "0.00", 2},
      {"12.50", "12.50", 2},
      {"-3.25", "-3.25", 2},
      {"1.5e2", "150", 0},
      {"1E2", "100", 0},
      {"1e+2", "100", 0},
      {"1e-3", "0.001", 3},
      {"12.5e-1", "1.25", 2},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
      // Trailing zeros beyond scale 28 are given up, which keeps the value exact.
      {"1.00000000000000000000000000000000", "1.0000000000000000000000000000", 28},
      {"79228162514264337593543950335", "79228162514264337593543950335", 0},  // 2^96 - 1
      {"-79228162514264337593543950335", "-79228162514264337593543950335", 0},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335", 28},
      // Either side of 2^64, where printing changes from 128-bit to 64-bit steps.
      {"18446744073709551615", "18446744073709551615", 0},
      {"1844674407370955161.6", "1844674407370955161.6", 1},
      {"0.0000000018446744073709551617", "0.0000000018446744073709551617", 28},
      {"0e400", "0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto d = Decimal::Parse(c.Text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->ToString(), c.Printed);
    EXPECT_EQ(d->Scale(), c.Scale);
  }
}

TEST(DecimalTest, RejectsTextThatIsNoExactNumber) {
  const char* cases[] = {
      "",
      "-",
      "+1",
      "01",
      "1.",
      ".5",
      "1e",
      "1e+",
      "abc",
      "1.5x",
      " 1",
      "1 ",
      "1e400",                          // far too large
      "79228162514264337593543950336",  // 2^96
      "1234567890123456789012345678901234567890",
      "1e29",                             // 30 digits
      "0.00000000000000000000000000001",  // scale 29 with a significant digit
      "1.5e-28",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Decimal::Parse(text).has_value());
  }
}

TEST(DecimalTest, ComparesNumerically) {
  struct Case {
    const char* A;
    const char* B;
    int Expected;  // sign of A <=> B
  };
  const Case cases[] = {
      {"1.5", "1.50", 0},
      {"-0", "0", 0},
      {"-0.0", "0.00", 0},
      {"1.49", "1.5", -1},
      {"-1.5", "-1.49", -1},
      {"-1", "0", -1},
      {"2", "1.9999999999999999999999999999", 1},
      // Large integer part against a deep fraction: scaling either whole would overflow.
      {"79228162514264337593543950335", "7.9228162514264337593543950335", 1},
      {"0.0000000000000000000000000001", "0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
    const auto a = *Decimal::Parse(c.A);
    const auto b = *Decimal::Parse(c.B);
    const auto order = a <=> b;
    const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.Expected);
    EXPECT_EQ(a == b, c.Expected == 0);
  }
}

TEST(DecimalTest, FromIntCoversTheWholeRange) {
  EXPECT_EQ(Decimal::FromInt(0).ToString(), "0");
  EXPECT_EQ(Decimal::FromInt(-42).ToString(), "-42");
  EXPECT_EQ(Decimal::FromInt(INT64_MIN).ToString(), "-9223372036854775808");
  EXPECT_EQ(Decimal::FromInt(INT64_MAX).ToString(), "9223372036854775807");
  EXPECT_EQ(Decimal::FromInt(150), *Decimal::Parse("1.5e2"));
}

}  // namespace
}  // namespace quenvira
