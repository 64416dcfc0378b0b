/*
 * Checks how a log message template and its arguments become one line of text. Most tests are
 * tables of template, arguments and expected text, run through Fill into
 * LicenseLogMessageFormatter::Format. They cover well-formed templates, templates without
 * arguments, which are not parsed, malformed ones, which must still yield the message and its
 * arguments, and the text that each kind of LogArg turns into.
 */
#include "logging/license_log_message_formatter.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quenvira {
namespace {

std::string Fill(std::optional<std::string_view> text, std::vector<LogArg> args) {
  return LicenseLogMessageFormatter::Format(text, args);
}

TEST(FormatterTest, FillsTemplates) {
  struct Case {
    const char* Template;
    std::vector<LogArg> Args;
    const char* Expected;
  };
  // A format applies before the alignment: 7 with "D2" becomes "07", and width -4 then pads it on
  // the right to "07  ". A width smaller than the text cuts nothing. Hexadecimal of -1 has sixteen
  // digits because integers are held in 64 bits. A format that does not suit the argument, such as
  // D4 on text, is ignored and does not count as malformed.
  const std::vector<Case> cases = {
      {"Settings file not found: {0}, using defaults",
       {"C:\\app\\x.json"},
       "Settings file not found: C:\\app\\x.json, using defaults"},
      {"{1} then {0} then {1}", {"a", "b"}, "b then a then b"},
      {"unused {0}", {"x", "y"}, "unused x"},
      {"", {"x"}, ""},
      {"{{literal}} {0}", {7}, "{literal} 7"},
      {"{{{0}}}", {7}, "{7}"},
      {"[{0,5}]", {"ab"}, "[   ab]"},
      {"[{0,-5}]", {"ab"}, "[ab   ]"},
      {"[{0,1}]", {"abc"}, "[abc]"},
      {"[{0 , -4 :D2}]", {7}, "[07  ]"},
      {"{0:D5} {1:D3}", {42, -7}, "00042 -007"},
      {"{0:X} {0:x4} {1:X}", {255, -1}, "FF 00ff FFFFFFFFFFFFFFFF"},
      {"{0:N2} {1:D4}", {1234, "text"}, "1234 text"},
      {"{0:yyyy}", {true}, "True"},
      {"missing [{0}] [{1}]", {LogArg(), LogArg(nullptr)}, "missing [] []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Template);
    EXPECT_EQ(Fill(c.Template, c.Args), c.Expected);
  }
}

// Doubled braces stay doubled here, whereas with arguments "{{" becomes "{". Text that was never
// meant as a template therefore passes through unchanged.
TEST(FormatterTest, WithoutArgumentsTheTemplateIsKeptAsWritten) {
  EXPECT_EQ(Fill("braces {0} {{ } { stay", {}), "braces {0} {{ } { stay");
  EXPECT_EQ(Fill(std::nullopt, {}), "");
  EXPECT_EQ(LicenseLogMessageFormatter::Format("{0}", std::span<const LogArg>()), "{0}");
}

TEST(FormatterTest, MalformedTemplateFallsBackToTemplateAndArguments) {
  struct Case {
    const char* Template;
    std::vector<LogArg> Args;
    const char* Expected;
  };
  // The fallback is the raw template followed by a space and the text of each argument. An empty
  // argument still adds its space, so {empty, "b", empty} after "{5}" gives two spaces, "b" and
  // one trailing space. Without a template the result is empty, and the arguments are dropped too.
  const std::vector<Case> cases = {
      {"stray { here {0}", {"a", 2}, "stray { here {0} a 2"},
      {"stray } here", {"a"}, "stray } here a"},
      {"unclosed {0", {"a"}, "unclosed {0 a"},
      {"named {name}", {"a"}, "named {name} a"},
      {"empty {}", {"a"}, "empty {} a"},
      {"beyond {1}", {"a"}, "beyond {1} a"},
      {"sign {-1}", {"a"}, "sign {-1} a"},
      {"bad alignment {0,x}", {"a"}, "bad alignment {0,x} a"},
      {"huge width {0,99999999}", {"a"}, "huge width {0,99999999} a"},
      {"huge index {99999999999999999999}", {"a"}, "huge index {99999999999999999999} a"},
      {"missing args {5}", {LogArg(), "b", LogArg()}, "missing args {5}  b "},
      {nullptr, {"a"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Template ? c.Template : "(none)");
    const std::optional<std::string_view> text =
        c.Template ? std::optional<std::string_view>(c.Template) : std::nullopt;
    EXPECT_EQ(Fill(text, c.Args), c.Expected);
  }
}

TEST(FormatterTest, ArgumentsBecomeCultureIndependentText) {
  // The fraction of a second given here does not appear in the expected text, which stops at whole
  // seconds.
  const DateTime date = *DateTime::FromParts(2024, 5, 1, 13, 45, 7, 1'230'000, DateTimeKind::Utc);
  struct Case {
    LogArg Arg;
    const char* Expected;
  };
  const std::vector<Case> cases = {
      {LogArg(), ""},
      {"text", "text"},
      {std::string(), ""},
      {std::optional<std::string>(), ""},
      {0, "0"},
      {-1234567, "-1234567"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {0.1, "0.1"},
      {1234567.25, "1234567.25"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {*Decimal::Parse("12.50"), "12.50"},
      {*Decimal::Parse("-1234567.000001"), "-1234567.000001"},
      {date, "05/01/2024 13:45:07"},
      {true, "True"},
      {false, "False"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(c.Arg.InvariantText(), c.Expected);
    // The same text must come out through a plain placeholder, so Format adds no conversion of its
    // own.
    EXPECT_EQ(Fill("<{0}>", {c.Arg}), std::string("<") + c.Expected + ">");
  }
}

}  // namespace
}  // namespace quenvira
