// The bulk writer's strings must be byte for byte what AppendJsonString writes, for every kind of
// byte the escaping rules treat apart.
#include "json/json_bulk_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_writer.h"

namespace quenvira {
namespace {

TEST(JsonBulkWriter, StringsAsTheWriterEscapesThem) {
  std::string every;
  for (int c = 0; c < 256; ++c)
    every.push_back(static_cast<char>(c));
  const std::string cases[] = {
      "",
      "plain-ascii_123",
      every,
      "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80 \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 \xe2\x82",
      std::string(64, '\xff'),
      std::string("nul\0inside", 10),
      "\"&'+<>\\`\n\r\t\b\f\x7f",
  };
  // Plain runs are copied eight bytes at a time: an escape at every place of such a run.
  std::vector<std::string> runs;
  for (const std::string special : {"\"", "\n", "\x01", "\xc3\xa9", "\xe2\x82", "`"})
    for (std::size_t at = 0; at <= 17; ++at)
      runs.push_back(std::string(at, 'a') + special + std::string(17 - at, 'b'));
  for (const auto& text : runs) {
    std::string expected;
    AppendJsonString(expected, text);
    JsonBulkWriter writer(1);
    writer.String(text);
    EXPECT_EQ(writer.Take(), expected) << text;
  }
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    std::string expected;
    AppendJsonString(expected, text);
    JsonBulkWriter writer(1);
    writer.Reserve(JsonStringRoom(text.size()) + 20);
    writer.Raw("[");
    writer.String(text);
    writer.Raw(",");
    writer.Int(-9223372036854775807 - 1);
    writer.Raw("]");
    EXPECT_EQ(writer.Take(), "[" + expected + ",-9223372036854775808]");
  }
}

}  // namespace
}  // namespace quenvira
