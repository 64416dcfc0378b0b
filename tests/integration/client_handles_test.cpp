/*
 * Drives the C interface for client handles through its replies: numbering, disposal, bad
 * arguments and concurrent creation. Replies pass through Take, which also frees them, and are
 * compared as text, so member order and message wording are part of what is tested. The tests that
 * expect literal handle numbers need a process in which no client was created before, since
 * handles count up across calls.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "c_api.h"

namespace quenvira::test {
namespace {

// Null, empty text, an empty object and even an empty array all create a client. The truncated
// options fail without using up a number, so the next handle is 5.
TEST(ClientHandles, CreationNumbersFromOneAndSkipsNothingOnBadOptions) {
  EXPECT_EQ(Take(qv_client_create(nullptr)), R"({"ok":true,"handle":1})");
  EXPECT_EQ(Take(qv_client_create("")), R"({"ok":true,"handle":2})");
  EXPECT_EQ(Take(qv_client_create("{}")), R"({"ok":true,"handle":3})");
  EXPECT_EQ(Take(qv_client_create("[]")), R"({"ok":true,"handle":4})");
  const std::string bad = Take(qv_client_create("{\"licenseKey\":"));
  EXPECT_TRUE(bad.starts_with(
      R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid client options: )"))
      << bad;
  EXPECT_EQ(Take(qv_client_create("{\"enableLogging\":false}")), R"({"ok":true,"handle":5})");
}

TEST(ClientHandles, DisposeThenEveryCallIsInvalidHandle) {
  const auto handle = HandleOf(Take(qv_client_create("{\"licenseKey\":\"K\"}")));
  EXPECT_EQ(Take(qv_client_dispose(handle)), R"({"ok":true})");
  const std::string gone =
      R"({"ok":false,"error":{"code":"InvalidHandle","message":"No client with handle 1."}})";
  EXPECT_EQ(Take(qv_client_dispose(handle)), gone);
  EXPECT_EQ(Take(qv_client_meter_balance(handle)), gone);
  // The handle is looked up before the JSON is read: malformed text, or null below, still yields
  // InvalidHandle.
  EXPECT_EQ(Take(qv_client_usage(handle, "{bad")), gone);
  EXPECT_EQ(
      Take(qv_client_report_usage(-3, nullptr)),
      R"({"ok":false,"error":{"code":"InvalidHandle","message":"No client with handle -3."}})");
  // A disposed number is not given out again, so the second client gets 2 although 1 is free.
  EXPECT_EQ(HandleOf(Take(qv_client_create(nullptr))), 2);
}

TEST(ClientHandles, VersionAndFree) {
  // Freeing null must do nothing, as with free.
  qv_free(nullptr);
  const std::string version = Take(qv_version());
  EXPECT_TRUE(version.starts_with(R"({"ok":true,"version":")")) << version;
  EXPECT_TRUE(version.ends_with("\"}"));
  int dots = 0;
  for (char c : version.substr(23, version.size() - 25)) {
    if (c == '.')
      ++dots;
    else
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(dots, 2);
}

TEST(ClientHandles, HostileArgumentsBecomeReplies) {
  const auto handle = HandleOf(Take(qv_client_create("{\"licenseKey\":\"K\"}")));
  // 1,048,576 nested arrays that never close: a reader that recursed without a depth limit would
  // exhaust the stack instead of replying.
  const std::string megabyteOfBrackets(1 << 20, '[');
  // C3 opens a two-byte sequence that 28 cannot continue, and FF never occurs in UTF-8.
  const std::string invalidUtf8 = "{\"licenseKey\":\"\xC3\x28\xFF\"}";
  const char embeddedNul[] = "{\"events\":[]}\0garbage";
  struct Case {
    std::string text;
    std::string replyStart;
  };
  // 1e400 is beyond the largest double, about 1.8e308, and the 39-digit integer is far beyond 64
  // bits; both must be refused, not rounded or wrapped.
  const Case cases[] = {
      {megabyteOfBrackets,
       R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid usage events: )"},
      {"{\"events\":[{\"inputTokens\":1e400}]}",
       R"({"ok":false,"error":{"code":"InvalidArgument")"},
      {"{\"events\":[{\"inputTokens\":123456789012345678901234567890123456789}]}",
       R"({"ok":false,"error":{"code":"InvalidArgument")"},
      {"{} // comment", R"({"ok":false,"error":{"code":"InvalidArgument")"},
  };
  for (const auto& c : cases) {
    // Shortened because the first case is a megabyte long.
    SCOPED_TRACE(c.text.substr(0, 60));
    const std::string reply = Take(qv_client_report_usage(handle, c.text.c_str()));
    EXPECT_TRUE(reply.starts_with(c.replyStart)) << reply;
    EXPECT_TRUE(IsAscii(reply));
  }
  // Cut at the NUL: an empty events array, which the usage manager refuses before any request.
  const std::string cut = Take(qv_client_report_usage(handle, embeddedNul));
  EXPECT_NE(cut.find("InvalidBatch"), std::string::npos) << cut;
  // Unlike the malformed JSON above, bad bytes inside a string do not stop the client from being
  // created.
  const std::string created = Take(qv_client_create(invalidUtf8.c_str()));
  EXPECT_TRUE(created.starts_with(R"({"ok":true,"handle":)")) << created;
}

TEST(ClientHandles, ManyThreadsCreateDistinctHandles) {
  constexpr int kThreads = 12, kEach = 20;
  std::vector<std::thread> threads;
  // Sized before any thread starts, and each thread appends only to its own list, so no lock is
  // needed.
  std::vector<std::vector<long long>> seen(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        seen[t].push_back(HandleOf(Take(qv_client_create("{}"))));
    });
  for (auto& th : threads)
    th.join();
  std::set<long long> all;
  for (auto& list : seen)
    all.insert(list.begin(), list.end());
  // 12 * 20 = 240 distinct handles are expected; a duplicate shrinks the set. A single failed
  // create would add 0 and keep the count, but then disposing 0 below fails.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  // Each handle reaches a live client exactly once.
  for (long long handle : all)
    EXPECT_EQ(Take(qv_client_dispose(handle)), R"({"ok":true})");
}

}  // namespace
}  // namespace quenvira::test
