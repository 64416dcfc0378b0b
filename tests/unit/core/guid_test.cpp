#include "core/guid.h"

#include <set>

#include <gtest/gtest.h>

namespace quenvira {
namespace {

TEST(GuidTest, NewRandomIsVersionFourAndRoundTrips) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const Guid g = Guid::NewRandom();
    const std::string text = g.ToString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(Guid::Parse(text), g);
    EXPECT_EQ(Guid::Parse(g.ToCompactString()), g);
    EXPECT_FALSE(g.IsEmpty());
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(GuidTest, ParsesEveryAcceptedFormAndPrintsLowerCase) {
  const char* forms[] = {
      "0123abcd-ef01-4567-89ab-cdef01234567",   "0123ABCD-EF01-4567-89AB-CDEF01234567",
      "0123abcdef01456789abcdef01234567",       "{0123abcd-ef01-4567-89ab-cdef01234567}",
      "(0123ABCD-ef01-4567-89ab-cdef01234567)",
  };
  for (const char* text : forms) {
    SCOPED_TRACE(text);
    const auto g = Guid::Parse(text);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->ToString(), "0123abcd-ef01-4567-89ab-cdef01234567");
    EXPECT_EQ(g->ToCompactString(), "0123abcdef01456789abcdef01234567");
    EXPECT_EQ(g->Bytes[0], 0x01);
    EXPECT_EQ(g->Bytes[15], 0x67);
  }
  EXPECT_TRUE(Guid::Parse("00000000-0000-0000-0000-000000000000")->IsEmpty());
}

TEST(GuidTest, RejectsMalformedText) {
  const char* cases[] = {
      "",
      "0123abcd-ef01-4567-89ab-cdef0123456",    // one digit short
      "0123abcd-ef01-4567-89ab-cdef012345678",  // one too many
      "0123abcdef01-4567-89ab-cdef01234567-",   // hyphens misplaced
      "0123abcd-ef01-4567-89ab-cdef0123456g",
      "{0123abcd-ef01-4567-89ab-cdef01234567)",
      "{0123abcdef01456789abcdef01234567}",
      " 0123abcd-ef01-4567-89ab-cdef01234567",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Guid::Parse(text).has_value());
  }
}

}  // namespace
}  // namespace quenvira
