#include <gtest/gtest.h>

#include <filesystem>

#include "outbox/batch_content.h"
#include "outbox/batch_name.h"
#include "outbox/outbox_folder.h"
#include "outbox/outbox_record.h"
#include "outbox/outbox_store.h"
#include "outbox_fixture.h"
#include "usage/usage_report_manager.h"

namespace quenvira::test {
namespace {

namespace fs = std::filesystem;
using detail::BatchName;
using detail::OutboxStore;

class OutboxStoreTest : public OutboxFixture {
 protected:
  fs::path Folder() const { return data_ / "Quenvira" / "outbox" / "f1"; }
};

TEST(BatchNameTest, FormatsSortableNamesAndReadsOnlyItsOwn) {
  const BatchName name{0x17a2b3c4d5e6LL, 0x1234, 7, 100, 21833};
  EXPECT_EQ(name.Format(), "000017a2b3c4d5e6-00001234-00000007-100-21833.batch");
  const auto back = BatchName::Parse(name.Format());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CreatedMicros, name.CreatedMicros);
  EXPECT_EQ(back->ProcessId, 0x1234u);
  EXPECT_EQ(back->Sequence, 7u);
  EXPECT_EQ(back->Events, 100);
  EXPECT_EQ(back->Bytes, 21833);
  const BatchName older{9, 0xffffffff, 9, 1, 1}, newer{10, 0, 0, 1, 1};
  EXPECT_LT(older.Format(), newer.Format());
  for (const char* foreign : {"notes.txt", "000017a2b3c4d5e6-00001234-00000007-100.batch",
                              "000017a2b3c4d5e6-00001234-00000007-100-21833.batch.part",
                              "17a2b3c4d5e6-00001234-00000007-100-21833.batch",
                              "000017a2b3c4d5e6-00001234-00000007-x-21833.batch",
                              "000017a2b3c4d5e6-00001234-00000007-100-21833-9.batch"}) {
    SCOPED_TRACE(foreign);
    EXPECT_FALSE(BatchName::Parse(foreign));
  }
}

TEST(BatchNameTest, NumbersOutOfRangeMakeADamagedBatchNotAForeignFile) {
  for (const char* damaged :
       {"7fffffffffffffff-00000001-00000001-9223372036854775807-9223372036854775807.batch",
        "ffffffffffffffff-00000001-00000001-1-10.batch",                     // past the year 9999
        "0000000000000001-00000001-00000001-99999999999999999999-10.batch",  // past 64 bits
        "0000000000000001-00000001-00000001-0-10.batch",
        "0000000000000001-00000001-00000001-101-10.batch",
        "0000000000000001-00000001-00000001-1-0.batch",
        "0000000000000001-00000001-00000001-1-16777217.batch"}) {
    SCOPED_TRACE(damaged);
    EXPECT_FALSE(BatchName::Parse(damaged));
    EXPECT_TRUE(BatchName::HasBatchForm(damaged));
  }
  EXPECT_TRUE(BatchName::Parse("00e1865c10b0ffff-00000001-00000001-100-16777216.batch"));
  EXPECT_FALSE(BatchName::HasBatchForm("notes.batch"));
  EXPECT_FALSE(BatchName::HasBatchForm("000017a2b3c4d5e6-00001234-00000007-100.batch"));
}

TEST(BatchContentTest, CountsTheTopLevelEventsInOnePass) {
  struct Row {
    const char* Body;
    std::optional<std::int64_t> Events;
  };
  const Row rows[] = {
      {R"({"events":[{"eventId":"a],"},{}]})", 2},
      {R"( { "events" : [ ] } )", 0},
      {R"({"x":{"events":[1]},"events":[1,[2,3],"]\"",4]})", 4},
      {R"({"events":[1,2)", std::nullopt},
      {R"({"events":"[1]"})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {R"({"other":[1]})", std::nullopt},
      {R"({"events":[1]}})", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Body);
    EXPECT_EQ(detail::CountBodyEvents(row.Body), row.Events);
  }
  std::vector<UsageEvent> events(3);
  for (auto& event : events)
    event.EventId = "id \"quoted\" ]";
  EXPECT_EQ(detail::CountBodyEvents(UsageReportManager::RequestBody(events)), 3);
}

TEST(OutboxFolderTest, OneFolderPerEndpointAndKey) {
  const auto a = detail::OutboxFolder::Name("https://a/api", "K1");
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a, detail::OutboxFolder::Name("https://a/api", "K1"));
  EXPECT_NE(a, detail::OutboxFolder::Name("https://b/api", "K1"));
  EXPECT_NE(a, detail::OutboxFolder::Name("https://a/api", "K2"));
  // The two texts cannot run into each other.
  EXPECT_NE(detail::OutboxFolder::Name("ab", "c"), detail::OutboxFolder::Name("a", "bc"));
}

TEST_F(OutboxStoreTest, ListingCreatesNothingAndEnqueueWritesWholeBatches) {
  OutboxStore store(Folder());
  EXPECT_EQ(store.List().Batches, 0);
  EXPECT_FALSE(store.TrySenderLock());
  store.CleanTemporaries();
  EXPECT_FALSE(fs::exists(data_));

  const auto listing = store.Enqueue({{R"({"events":[1]})", 1}, {R"({"events":[2,3]})", 2}}, 1000);
  ASSERT_EQ(listing.Batches, 2);
  EXPECT_EQ(listing.Events, 3);
  EXPECT_EQ(listing.Bytes, 30);
  const auto first = store.List().Oldest;
  ASSERT_TRUE(first);
  EXPECT_EQ(store.Read(*first), R"({"events":[1]})");
  store.Remove(*first);
  const auto second = store.List().Oldest;
  ASSERT_TRUE(second);
  EXPECT_EQ(store.Read(*second), R"({"events":[2,3]})");
  EXPECT_EQ(store.List().Events, 2);
}

TEST_F(OutboxStoreTest, TheBoundRefusesTheWholeEnqueue) {
  OutboxStore store(Folder());
  store.Enqueue({{std::string(60, 'a'), 1}}, 100);
  try {
    store.Enqueue({{std::string(20, 'b'), 1}, {std::string(30, 'c'), 1}}, 100);
    FAIL() << "no OutboxFullError";
  } catch (const detail::OutboxFullError& full) {
    EXPECT_EQ(full.Bound(), 100);
    EXPECT_NE(std::string(full.what()).find("at most 100 bytes"), std::string::npos);
  }
  EXPECT_EQ(store.List().Batches, 1);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(Folder()))
    files += entry.is_regular_file() && entry.path().filename() != "enqueue.lock";
  EXPECT_EQ(files, 0u);                             // no temporary left
  store.Enqueue({{std::string(40, 'd'), 1}}, 100);  // exactly at the bound
  EXPECT_EQ(store.List().Bytes, 100);
}

// Two stores of one folder stand for two processes: each keeps its own index of ready/ and sees
// the other's changes by the change count of the enqueue lock.
TEST_F(OutboxStoreTest, EachProcessSeesTheOthersChanges) {
  OutboxStore mine(Folder()), theirs(Folder());
  mine.Enqueue({{R"({"events":[1]})", 1}}, 1000);
  EXPECT_EQ(theirs.List().Events, 1);
  theirs.Enqueue({{R"({"events":[2,3]})", 2}}, 1000);
  const auto listing = mine.List();
  EXPECT_EQ(listing.Batches, 2);
  EXPECT_EQ(listing.Events, 3);
  // The bound counts the other's batches too.
  EXPECT_THROW(mine.Enqueue({{std::string(980, 'x'), 1}}, 1000), detail::OutboxFullError);

  const auto oldest = theirs.List().Oldest;
  ASSERT_TRUE(oldest);
  theirs.Remove(*oldest);
  EXPECT_EQ(mine.List().Events, 2);
  const auto next = mine.List().Oldest;
  ASSERT_TRUE(next);
  EXPECT_EQ(mine.Read(*next), R"({"events":[2,3]})");
  mine.Remove(*next);
  EXPECT_EQ(theirs.List().Batches, 0);
  EXPECT_FALSE(theirs.List().Oldest);
}

TEST_F(OutboxStoreTest, FollowsNoLink) {
  fs::create_directories(data_ / "Quenvira");
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::error_code linked;
  fs::create_directory_symlink(elsewhere, data_ / "Quenvira" / "outbox", linked);
#if defined(_WIN32)
  // Windows may not let this user make links (nor does Wine).
  if (linked) GTEST_SKIP() << "no folder link: " << linked.message();
#else
  ASSERT_FALSE(linked) << linked.message();
#endif
  OutboxStore store(Folder());
  EXPECT_THROW(store.Enqueue({{"{}", 1}}, 100), std::system_error);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(OutboxRecordTest, RefusedListDropsTheOldestPastItsBound) {
  detail::OutboxRecord record;
  std::vector<detail::RefusedEvent> events(detail::OutboxRecord::MaxRefused - 1);
  EXPECT_EQ(record.AddRefused(events), 0u);
  std::vector<detail::RefusedEvent> three(3);
  three[2].EventId = "new-3";
  EXPECT_EQ(record.AddRefused(three), 2u);
  EXPECT_EQ(record.Refused.size(), detail::OutboxRecord::MaxRefused);
  EXPECT_EQ(record.Refused.back().EventId, "new-3");
  EXPECT_EQ(record.RefusedDropped, 2);
}

}  // namespace
}  // namespace quenvira::test
