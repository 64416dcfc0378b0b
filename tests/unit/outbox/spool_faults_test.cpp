// What the spool does with files it did not write as it writes them, and with a disk that fails
// part way: nothing damaged is sent or blocks later batches, nothing of a failed enqueue is sent.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <filesystem>
#include <set>
#include <system_error>

#include "outbox/outbox_folder.h"
#include "outbox/outbox_store.h"
#include "temp_dir.h"
#include "usage/usage_report_manager.h"

#include "outbox_fixture.h"

namespace quenvira::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class SpoolFaultsTest : public OutboxFixture {
 protected:
  void SetUp() override {
    OutboxFixture::SetUp();
    service_.Start({});
    detail::SetOutboxWaitForTesting([](milliseconds) { return milliseconds(1); });
  }
  void TearDown() override {
    detail::SetSpoolFaultForTesting({});
    OutboxFixture::TearDown();
  }

  fs::path Outbox() const { return *detail::OutboxFolder::For(service_.BaseUrl(), kKey); }
  fs::path Ready() const { return Outbox() / "ready"; }
  void MakeFolders() const { fs::create_directories(Ready()); }

  // A batch file written as an enqueue would, under the name given.
  void Plant(const std::string& name, const std::string& body) const {
    WriteFile(Ready() / name, body);
  }
  static std::string Body(const std::string& prefix, int events) {
    return UsageReportManager::RequestBody(Events(prefix, events));
  }
  static std::string Name(int age, std::int64_t events, std::int64_t bytes) {
    char name[96];
    std::snprintf(name, sizeof name, "%016x-00000001-%08x-%lld-%lld.batch", age, age,
                  static_cast<long long>(events), static_cast<long long>(bytes));
    return name;
  }

  static std::set<std::string> Files(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
      names.insert(entry.path().filename().string());
    return names;
  }
  std::size_t CountedPlanted() {
    std::size_t planted = 0;
    for (const auto& id : service_.CountedEventIds(kKey))
      planted += id.starts_with("planted");
    return planted;
  }
};

// Each planted file is older than the real batch, so each would be sent (or would block) first.
TEST_F(SpoolFaultsTest, DamagedBatchesAreSetAsideAndLaterOnesSent) {
  MakeFolders();
  const std::string many = Body("planted-a", 1000);
  const std::string five = Body("planted-b", 5);
  const std::string big(2 * 1024 * 1024, ' ');
  const std::string overflowing =
      "7fffffffffffffff-00000001-00000001-9223372036854775807-9223372036854775807.batch";
  struct Row {
    const char* Why;
    std::string Name;
    std::string Body;
  };
  const Row rows[] = {
      {"more bytes than its name says", Name(1, 5, 10), many},
      {"more events than its name says", Name(2, 5, static_cast<std::int64_t>(many.size())), many},
      {"fewer bytes than its name says", Name(3, 5, 4000), five},
      {"not JSON", Name(4, 1, 9), "planted-x"},
      {"far more bytes than its name says", Name(5, 1, 10), big},
      {"more bytes than any batch", Name(7, 1, 20 * 1024 * 1024), five},
      {"numbers past their range", overflowing, five},
      {"no events", Name(6, 0, static_cast<std::int64_t>(five.size())), five},
  };
  std::set<std::string> planted;
  for (const auto& row : rows) {
    Plant(row.Name, row.Body);
    planted.insert(row.Name);
  }

  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("real", 3)).Success);
  EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(10)), 0);
  EXPECT_EQ(CountedPlanted(), 0u);
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 3u);
  EXPECT_EQ(client->GetOutboxStatus()->Pending.Events, 0);
  // Kept for the user under their own names; nothing of them is left in ready/.
  EXPECT_EQ(Files(Outbox() / "damaged"), planted);
  EXPECT_TRUE(Files(Ready()).empty());
  EXPECT_TRUE(logger_->Contains("was set aside, never to be sent"));
}

TEST_F(SpoolFaultsTest, NamesOutOfRangeCountForNothing) {
  MakeFolders();
  Plant("7fffffffffffffff-00000001-00000001-9223372036854775807-9223372036854775807.batch",
        Body("planted-a", 1));
  Plant("ffffffffffffffff-00000001-00000002-1-10.batch", Body("planted-b", 1));
  Plant("0000000000000001-00000001-00000003-1-99999999999999999999.batch", Body("planted-c", 1));
  auto client = MakeClient();
  client->StartOutboxIfPending();  // what qv_client_create does
  const auto before = client->GetOutboxStatus();
  EXPECT_EQ(before->Pending.Events, 0);
  EXPECT_EQ(before->Pending.Bytes, 0);
  EXPECT_FALSE(before->OldestPendingAt);

  // Numbers that wrap around open no room under the bound.
  auto options = std::make_shared<LicenseClientOptions>();
  options->LicenseKey = kKey;
  options->ServerEndpoint = service_.BaseUrl();
  options->OutboxMaxBytes = 50;
  LicenseClient bounded(options);
  const auto refused = bounded.EnqueueUsage(Events("real", 1));
  EXPECT_EQ(refused.ErrorCode, "OutboxFull");

  const auto queued = client->EnqueueUsage(Events("real", 3));
  ASSERT_TRUE(queued.Success);
  EXPECT_EQ(queued.Pending, 3);
  const auto after = client->GetOutboxStatus();
  ASSERT_TRUE(after->OldestPendingAt || after->Pending.Events == 0);
  if (after->OldestPendingAt) {
    EXPECT_GT(after->OldestPendingAt->Year(), 2020);
  }
  EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(10)), 0);
  EXPECT_EQ(CountedPlanted(), 0u);
  EXPECT_EQ(Files(Outbox() / "damaged").size(), 3u);
}

// What an enqueue would write past the largest batch is refused, not queued to be set aside.
TEST_F(SpoolFaultsTest, ABatchPastTheLargestSizeIsRefusedWhole) {
  auto client = MakeClient();
  auto events = Events("big", 3);
  events[1].EventId = std::string(17 * 1024 * 1024, 'x');
  const auto result = client->EnqueueUsage(events);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, "InvalidBatch");
  EXPECT_NE(result.Message.value_or("").find("16777216 bytes"), std::string::npos);
  EXPECT_TRUE(Files(Ready()).empty());
}

TEST_F(SpoolFaultsTest, AnUnreadableBatchDoesNotBlockLaterOnes) {
#if defined(_WIN32)
  GTEST_SKIP() << "Wine gives no way to deny this user a file it owns";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  MakeFolders();
  const std::string body = Body("planted", 2);
  const std::string name = Name(1, 2, static_cast<std::int64_t>(body.size()));
  Plant(name, body);
  fs::permissions(Ready() / name, fs::perms::none);
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("real", 3)).Success);
  EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(10)), 0);
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 3u);
  EXPECT_EQ(Files(Outbox() / "damaged"), (std::set<std::string>{name}));
#endif
}

TEST_F(SpoolFaultsTest, TheRefusedListIsBoundedWhenRead) {
  MakeFolders();
  std::string record = R"({"refusedDropped":7,"refused":[)";
  for (int i = 0; i < 5000; ++i)
    record += (i ? "," : "") + std::string(R"({"eventId":"r)") + std::to_string(i) +
              R"(","status":"rejected"})";
  record += "]}";
  WriteFile(Outbox() / "status.json", record);
  auto client = MakeClient();
  auto status = client->GetOutboxStatus();
  ASSERT_EQ(status->Record.Refused.size(), detail::OutboxRecord::MaxRefused);
  EXPECT_EQ(status->Record.Refused.front().EventId, "r4000");
  EXPECT_EQ(status->Record.Refused.back().EventId, "r4999");
  EXPECT_EQ(status->Record.RefusedDropped, 4007);

  // A file far past what the sender ever writes is not read at all.
  WriteFile(Outbox() / "status.json", R"({"refusedDropped":1,"refused":[{"eventId":")" +
                                          std::string(5 << 20, 'x') +
                                          R"(","status":"rejected"}]})");
  status = client->GetOutboxStatus();
  EXPECT_TRUE(status->Record.Refused.empty());
  EXPECT_EQ(status->Record.RefusedDropped, 0);
}

TEST_F(SpoolFaultsTest, ANewSenderRemovesStatusTemporariesOfAKilledOne) {
  MakeFolders();
  const fs::path left = Outbox() / "status.json.99999.part";
  WriteFile(left, R"({"refused":[)");
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("real", 1)).Success);
  EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(Outbox() / "status.json"));
}

// The system refuses one step of making a call's batches visible: the call fails and nothing of
// it is ever sent, so a caller may queue the same events again under new ids.
TEST_F(SpoolFaultsTest, AnEnqueueThatFailsQueuesNothing) {
  struct Row {
    const char* Step;
    std::size_t Index;
  };
  const Row rows[] = {{"rename", 1}, {"rename", 2}, {"flush", 0}};
  auto client = MakeClient();
  int call = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Step) + " " + std::to_string(row.Index));
    detail::SetSpoolFaultForTesting([row](std::string_view step, std::size_t index) {
      if (step == row.Step && index == row.Index)
        throw std::system_error(std::make_error_code(std::errc::io_error), "refused");
    });
    const std::string prefix = "failed" + std::to_string(++call) + "-";
    EXPECT_THROW(client->EnqueueUsage(Events(prefix, 250)), std::system_error);
    detail::SetSpoolFaultForTesting({});
    EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(10)), 0);
    for (const auto& name : Files(Ready()))
      ADD_FAILURE() << "left in ready/: " << name;
    for (const auto& name : Files(Outbox()))
      EXPECT_FALSE(name.starts_with("tmp-")) << name;
  }
  EXPECT_TRUE(service_.CountedEventIds(kKey).empty());
  // The disk works again: the next call goes in whole.
  const auto queued = client->EnqueueUsage(Events("real", 250));
  ASSERT_TRUE(queued.Success);
  EXPECT_EQ(queued.Pending, 250);
  EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(10)), 0);
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 250u);
}

}  // namespace
}  // namespace quenvira::test
