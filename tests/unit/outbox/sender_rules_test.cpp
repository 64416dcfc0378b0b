// The sender's promises under faults: a batch leaves only with every verdict, every wait waits,
// a local fault backs off, and an endpoint's batches carry that endpoint's own API key.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <mutex>

#include "json/json_parser.h"
#include "outbox/outbox_folder.h"
#include "platform/spool_files.h"
#include "transport/api_key_holder.h"

#include "outbox_fixture.h"

namespace quenvira::test {
namespace {

using std::chrono::milliseconds;
constexpr char kEvents[] = "/api/usage/v1/app/events";

std::vector<std::string> EventIds(const std::string& body) {
  std::vector<std::string> ids;
  const JsonValue root = ParseJson(body);
  for (const JsonValue& event : root.Find("events")->Items())
    ids.push_back(event.Find("eventId")->Text());
  return ids;
}

// Keeps a file from being removed while it lives, as another program holding it open does on
// Windows. On Linux the immutable flag does it even for root; without the right to set it, a
// folder without write access does it for anyone but root.
class Undeletable {
 public:
  explicit Undeletable(const std::filesystem::path& file) : file_(file) {
#if defined(_WIN32)
    handle_ = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    held_ = handle_ != INVALID_HANDLE_VALUE;
#else
    if (SetImmutable(true)) {
      held_ = true;
    } else if (::geteuid() != 0) {
      std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
      folderLocked_ = held_ = true;
    }
#endif
  }
  ~Undeletable() {
    Release();
  }
  bool Held() const {
    return held_;
  }
  void Release() {
    if (!held_) return;
    held_ = false;
#if defined(_WIN32)
    ::CloseHandle(handle_);
#else
    if (folderLocked_)
      std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_all);
    else
      SetImmutable(false);
#endif
  }

 private:
#if !defined(_WIN32)
  bool SetImmutable(bool on) const {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  bool folderLocked_ = false;
#else
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
  std::filesystem::path file_;
  bool held_ = false;
};

class OutboxSenderRulesTest : public OutboxFixture {
 protected:
  void SetUp() override {
    OutboxFixture::SetUp();
    service_.Start({});
  }
  void TearDown() override {
    OutboxFixture::TearDown();
    detail::ApiKeyHolder::ResetForTesting();
  }

  // Records every wait the sender decides on; a wait of at least `keepFrom` is kept as it is,
  // a shorter one (the 2 s standby poll) becomes 1 ms.
  void RecordWaits(milliseconds keepFrom) {
    detail::SetOutboxWaitForTesting([this, keepFrom](milliseconds wait) {
      std::lock_guard guard(lock_);
      waits_.push_back(wait);
      return wait >= keepFrom ? wait : milliseconds(1);
    });
  }
  std::size_t WaitCount() {
    std::lock_guard guard(lock_);
    return waits_.size();
  }

  std::filesystem::path FolderOf(const standin::StandInService& service) {
    return *detail::OutboxFolder::For(service.BaseUrl(), kKey);
  }
  // The outbox folder made and its sender lock taken, as another process holding it would; a
  // sender of this process that is ending is given time to let it go.
  std::unique_ptr<platform::FileLock> HoldSenderLock(const standin::StandInService& service) {
    const auto folder = FolderOf(service);
    detail::OutboxFolder::Create(folder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto lock = platform::LockFile(folder / "sender.lock", false);
      if (lock || std::chrono::steady_clock::now() >= deadline) return lock;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  std::shared_ptr<LicenseClient> MakeClientOf(const standin::StandInService& service,
                                              const std::string& apiKey,
                                              std::shared_ptr<RecordingLogger> logger = nullptr) {
    auto options = std::make_shared<LicenseClientOptions>();
    options->LicenseKey = kKey;
    options->ServerEndpoint = service.BaseUrl();
    options->ApiKey = apiKey;
    options->Logger = logger ? logger : logger_;
    return std::make_shared<LicenseClient>(options);
  }

  // Waits, bounded, until the sender has settled an answer to a request made since `since`.
  static bool AttemptedSince(LicenseClient& client, const DateTime& since) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto attempt = client.GetOutboxStatus()->Record.LastAttempt;
      if (attempt && attempt->At.Ticks >= since.Ticks) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  }

  std::mutex lock_;
  std::vector<milliseconds> waits_;
};

// A usable answer removes only what it has verdicts for; the rest is pending and is sent again
// under the same ids, the ones with verdicts are not.
TEST_F(OutboxSenderRulesTest, EventsWithoutAVerdictStayPendingAndAreSentAgain) {
  struct Case {
    const char* Prefix;
    const char* Answer;
    bool ApplyToState;
    std::vector<int> Resent;  // of the events <prefix>0 .. <prefix>4
    int Refused = -1;         // the one rejected event, never counted
  };
  const Case cases[] = {
      {"empty-data-", R"({"success":true,"data":{}})", false, {0, 1, 2, 3, 4}},
      {"failure-no-results-",
       R"({"success":false,"message":"maintenance","data":{"results":[]}})",
       false,
       {0, 1, 2, 3, 4}},
      {"one-of-five-",
       R"({"success":true,"data":{"accepted":1,"results":[{"eventId":"one-of-five-0",)"
       R"("status":"accepted"}]}})",
       true,
       {1, 2, 3, 4}},
      {"unknown-word-",
       R"({"success":true,"data":{"results":[{"eventId":"unknown-word-1","status":"pending"},)"
       R"({"eventId":"unknown-word-2","status":"rejected","code":"Bad"}]}})",
       false,
       {0, 1, 3, 4},
       2},
  };
  // Waits after a failure last an hour here: only the flush below sends again.
  detail::SetOutboxWaitForTesting([](milliseconds) { return std::chrono::hours(1); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Prefix);
    service_.ClearRequests();
    auto answer = standin::ScriptedAnswer::Reply(200, c.Answer);
    answer.ApplyToState = c.ApplyToState;
    service_.Script(kEvents, answer);
    auto client = MakeClient();
    const auto events = Events(c.Prefix, 5);
    const DateTime before = DateTime::UtcNow();
    ASSERT_TRUE(client->EnqueueUsage(events).Success);
    ASSERT_TRUE(AttemptedSince(*client, before));

    const auto status = client->GetOutboxStatus();
    EXPECT_EQ(status->Pending.Events, static_cast<std::int64_t>(c.Resent.size()));
    EXPECT_FALSE(status->Record.LastAttempt->Success);
    EXPECT_EQ(status->Record.LastAttempt->ErrorCode, "MissingVerdicts");
    EXPECT_TRUE(status->Record.NextAttemptAt.has_value());

    EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(20)), 0);
    std::vector<std::string> all, resent;
    for (const auto& event : events)
      all.push_back(event.EventId);
    for (const int i : c.Resent)
      resent.push_back(all[static_cast<std::size_t>(i)]);
    const auto requests = service_.RequestsTo(kEvents);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(EventIds(requests[0].Body), all);
    EXPECT_EQ(EventIds(requests[1].Body), resent);
    std::vector<std::string> counted;
    for (const auto& id : service_.CountedEventIds(kKey))
      if (id.starts_with(c.Prefix)) counted.push_back(id);
    std::sort(counted.begin(), counted.end());
    if (c.Refused >= 0) all.erase(all.begin() + c.Refused);
    EXPECT_EQ(counted, all);
    if (c.Refused >= 0) {
      EXPECT_EQ(client->GetOutboxStatus()->Record.Refused.back().EventId,
                c.Prefix + std::to_string(c.Refused));
    }
    detail::StopOutboxSendersForTesting();
  }
}

// A flush cuts one wait short, not all later ones: with another holder of the sender lock, a
// flush of 1.5 s decides on a handful of waits (it spun through thousands of lock tries).
TEST_F(OutboxSenderRulesTest, AfterAFlushTheStandbyWaitStillWaits) {
  RecordWaits(milliseconds(0));  // every wait as it is
  const auto held = HoldSenderLock(service_);
  ASSERT_TRUE(held);
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("s", 2)).Success);
  EXPECT_EQ(client->FlushOutbox(milliseconds(1500)), 2);
  EXPECT_LE(WaitCount(), 4u);
  EXPECT_TRUE(service_.RequestsTo(kEvents).empty());
  EXPECT_FALSE(client->GetOutboxStatus()->IsSender);
}

// A batch that is done but cannot be removed is not sent again: its removal waits like a retry,
// the status says why, and the batch leaves once the removal works.
TEST_F(OutboxSenderRulesTest, ABatchThatCannotBeRemovedBacksOffAndIsNotSentAgain) {
  RecordWaits(milliseconds(2001));  // retries wait for real (5 s, 10 s); the standby poll 1 ms
  auto held = HoldSenderLock(service_);
  ASSERT_TRUE(held);
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("r", 3)).Success);
  const auto listing = client->GetOutboxStatus()->Pending;
  ASSERT_EQ(listing.Batches, 1);
  Undeletable pinned(FolderOf(service_) / "ready" / listing.Oldest->FileName);
  if (!pinned.Held()) GTEST_SKIP() << "no way to keep a file from being removed here";
  held.reset();

  EXPECT_EQ(client->FlushOutbox(milliseconds(1500)), 3);
  EXPECT_EQ(service_.RequestsTo(kEvents).size(), 1u);
  const auto status = client->GetOutboxStatus();
  ASSERT_TRUE(status->Record.Waiting.has_value());
  EXPECT_EQ(status->Record.Waiting->Code, "LocalFault");
  EXPECT_TRUE(status->Record.NextAttemptAt.has_value());
  EXPECT_TRUE(status->Record.LastAttempt->Success);
  EXPECT_TRUE(logger_->Contains("next attempt in 5000 ms"));

  pinned.Release();
  EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(20)), 0);
  EXPECT_EQ(service_.RequestsTo(kEvents).size(), 1u);
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 3u);
  EXPECT_FALSE(client->GetOutboxStatus()->Record.Waiting.has_value());
}

// Client 2's configuration serves every direct call, but client 1's batches still go to its
// endpoint with its own API key; with no configuration for the endpoint they wait.
TEST_F(OutboxSenderRulesTest, BatchesCarryTheApiKeyOfTheirOwnEndpoint) {
  standin::StandInService other;
  other.Start({});
  auto held = HoldSenderLock(service_);
  ASSERT_TRUE(held);
  auto first = MakeClientOf(service_, "API-KEY-A");
  ASSERT_TRUE(first->EnqueueUsage(Events("k", 3)).Success);
  auto second = MakeClientOf(other, "API-KEY-B");
  ASSERT_TRUE(second->ReportUsage(Events("b", 1)).Success);
  held.reset();

  EXPECT_EQ(first->FlushOutbox(std::chrono::seconds(20)), 0);
  const auto sent = service_.RequestsTo(kEvents);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("X-API-KEY"), "API-KEY-A");
  EXPECT_EQ(other.RequestsTo(kEvents)[0].Header("X-API-KEY"), "API-KEY-B");

  // No configuration for the endpoint in this process: nothing is sent, the status says why.
  held = HoldSenderLock(service_);
  ASSERT_TRUE(first->EnqueueUsage(Events("n", 2)).Success);
  detail::ApiKeyHolder::ResetForTesting();
  held.reset();
  EXPECT_EQ(first->FlushOutbox(milliseconds(500)), 2);
  EXPECT_EQ(service_.RequestsTo(kEvents).size(), 1u);
  const auto status = first->GetOutboxStatus();
  ASSERT_TRUE(status->Record.Waiting.has_value());
  EXPECT_EQ(status->Record.Waiting->Code, "NotConfigured");

  // A client that configures the endpoint releases them, with its key.
  auto third = MakeClientOf(service_, "API-KEY-A2");
  EXPECT_EQ(third->FlushOutbox(std::chrono::seconds(20)), 0);
  const auto resent = service_.RequestsTo(kEvents);
  ASSERT_EQ(resent.size(), 2u);
  EXPECT_EQ(resent[1].Header("X-API-KEY"), "API-KEY-A2");
  EXPECT_FALSE(third->GetOutboxStatus()->Record.Waiting.has_value());
}

}  // namespace
}  // namespace quenvira::test
