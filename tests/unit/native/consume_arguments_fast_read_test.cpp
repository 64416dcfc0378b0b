// The consume argument's fast read against ReadArgument and ParseConsumeArguments: what it takes
// it reads as they do; the rest, faults included, it leaves to them.
#include <gtest/gtest.h>

#include <string>

#include "native/arguments.h"
#include "native/consume_arguments_fast_read.h"

namespace quenvira::detail {
namespace {

TEST(ConsumeArgumentsFastRead, TakesTheCallersShapeAndReadsItAsTheFullReader) {
  // The members may come in any order or be absent; for {} the fast read has to give the same
  // defaults as the full reader. The quantities include both ends of the 32-bit range, and -0,
  // which is taken here. Blanks inside " op " and the decoded escapes must come out just as the
  // full reader leaves them.
  const std::string taken[] = {
      R"({"feature":"export","operationId":"op-1","quantity":2})",
      R"({"quantity":7,"operationId":" op ","feature":""})",
      R"({"feature":"export","operationId":"op-1"})",
      R"({"operationId":"op-1"})",
      R"({})",
      R"( {"feature":"caf\u00e9 \"x\"\n","operationId":"\ud83d\ude00"} )",
      R"({"feature":"f","operationId":"o","quantity":-2147483648})",
      R"({"feature":"f","operationId":"o","quantity":2147483647})",
      R"({"feature":"f","operationId":"o","quantity":0})",
      R"({"feature":"f","operationId":"o","quantity":-0})",
  };
  for (const auto& text : taken) {
    SCOPED_TRACE(text);
    const auto fast = FastReadConsumeArguments(text);
    ASSERT_TRUE(fast.has_value());
    // The expected values come from the full reader itself, so a change to its rules shows up here
    // as a difference.
    const ConsumeArguments full = ParseConsumeArguments(ReadArgument(text));
    EXPECT_EQ(fast->Feature, full.Feature);
    EXPECT_EQ(fast->OperationId, full.OperationId);
    EXPECT_EQ(fast->Quantity, full.Quantity);
  }
}

TEST(ConsumeArgumentsFastRead, LeavesEverythingElseToTheFullReader) {
  // Some rows are valid JSON that only looks simple to read: 1e2 is a whole number, yet any
  // exponent is left alone, and -2147483649 is one below the smallest quantity taken. An empty
  // feature is taken above, but a null one is not. Repeated, unknown or differently cased names
  // are declined as well, so how they count is decided in one place.
  const std::string declined[] = {
      "",
      "  ",
      "null",
      "[]",
      R"("text")",
      "5",
      R"({"feature":"f","operationId":"o","quantity":"5"})",  // debits 1: the full reader's rule
      R"({"feature":"f","operationId":"o","quantity":2.5})",
      R"({"feature":"f","operationId":"o","quantity":1e2})",
      R"({"feature":"f","operationId":"o","quantity":3000000000})",
      R"({"feature":"f","operationId":"o","quantity":-2147483649})",
      R"({"feature":"f","operationId":"o","quantity":null})",
      R"({"feature":5,"operationId":"o"})",
      R"({"feature":null,"operationId":"o"})",
      R"({"feature":"f","operationId":{"a":1}})",
      R"({"feature":"f","operationId":["o"]})",
      R"({"feature":"f","feature":"g","operationId":"o"})",
      R"({"Feature":"f","operationId":"o"})",
      R"({"feature":"f","operationId":"o","extra":1})",
      R"({"feature":"f","operationId":"o"} x)",
      R"({"feature":"f","operationId":"o")",
      R"({"feature":"f\x","operationId":"o"})",
  };
  for (const auto& text : declined) {
    SCOPED_TRACE(text);
    // An empty result means "not read here", not "invalid": the full reader is not run on these
    // rows, and nothing is claimed about its verdict.
    EXPECT_FALSE(FastReadConsumeArguments(text).has_value());
  }
}

}  // namespace
}  // namespace quenvira::detail
