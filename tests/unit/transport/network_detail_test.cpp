#include "transport/network_detail.h"

#include <gtest/gtest.h>

#include "transport/http_client.h"

namespace quenvira::detail {
namespace {

TEST(NetworkDetail, MasksUserInfoAndKeysAndKeepsOneLine) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"CONNECT via http://alice:s3cret@proxy.local:3128 failed",
       "CONNECT via http://***@proxy.local:3128 failed"},
      {"to https://user:p@ss@host/x and http://plain/y",
       "to https://***@host/x and http://plain/y"},
      {"first\r\nsecond\tthird", "first  second third"},
      {"key CUST-1234-5678-0000 sent", "key CUST...0000 sent"},
      {"short key K stays", "short key K stays"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DetailLine(c.text, {"CUST-1234-5678-0000", "K"}), c.line) << c.text;
}

TEST(NetworkDetail, IsCutAtMostAt300BytesOnACharacterBoundary) {
  std::string text(299, 'x');
  text += "\xC3\xA9 and more";  // é straddles byte 300
  const std::string line = DetailLine(text);
  EXPECT_EQ(line, std::string(299, 'x'));
  EXPECT_EQ(DetailLine(std::string(400, 'y')).size(), kMaxDetailBytes);
}

TEST(NetworkDetail, TheFailureBeingHandledGivesItsCauseElseItsMessage) {
  const auto detailOf = [](const auto& failure) {
    try {
      throw failure;
    } catch (...) {
      return CurrentFailureDetail({"LICENSE-KEY-42"});
    }
  };
  EXPECT_EQ(detailOf(HttpError("long words", "connection refused: long words")),
            "connection refused: long words");
  EXPECT_EQ(detailOf(HttpError("only a message")), "only a message");
  EXPECT_EQ(detailOf(std::runtime_error("for LICENSE-KEY-42")), "for LICE...Y-42");
}

}  // namespace
}  // namespace quenvira::detail
