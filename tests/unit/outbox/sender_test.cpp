#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <mutex>

#include "outbox/outbox_folder.h"
#include "platform/spool_files.h"

#include "outbox_fixture.h"

namespace quenvira::test {
namespace {

using std::chrono::milliseconds;
constexpr char kEvents[] = "/api/usage/v1/app/events";

class OutboxSenderTest : public OutboxFixture {
 protected:
  void SetUp() override {
    OutboxFixture::SetUp();
    service_.Start({});
  }
  // Records every wait the sender decides on and makes it 1 ms.
  void RecordWaits() {
    detail::SetOutboxWaitForTesting([this](milliseconds wait) {
      std::lock_guard guard(lock_);
      waits_.push_back(wait);
      return milliseconds(1);
    });
  }
  std::vector<milliseconds> Waits() {
    std::lock_guard guard(lock_);
    return waits_;
  }

  std::mutex lock_;
  std::vector<milliseconds> waits_;
};

TEST_F(OutboxSenderTest, WaitsGrowHonourALongerRetryAfterAndResetAfterASuccess) {
  RecordWaits();
  service_.Script(kEvents, standin::ScriptedAnswer::Reply(503));
  auto asked = standin::ScriptedAnswer::Reply(503);
  asked.Headers = {{"Retry-After", "120"}};
  service_.Script(kEvents, asked);
  auto shorter = standin::ScriptedAnswer::Reply(429, R"({"errorCode":"RateLimited"})");
  shorter.Headers = {{"Retry-After", "1"}};  // shorter than the schedule's wait: not taken
  service_.Script(kEvents, shorter);
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("a", 3)).Success);
  ASSERT_TRUE(Drained(*client));

  service_.Script(kEvents, standin::ScriptedAnswer::Reply(500));
  ASSERT_TRUE(client->EnqueueUsage(Events("b", 3)).Success);
  ASSERT_TRUE(Drained(*client));

  EXPECT_EQ(Waits(), (std::vector<milliseconds>{milliseconds(5000), milliseconds(120000),
                                                milliseconds(20000), milliseconds(5000)}));
  EXPECT_EQ(service_.RequestsTo(kEvents).size(), 6u);
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 6u);
}

TEST_F(OutboxSenderTest, RefusedBatchesAndRefusedEventsEndInTheRefusedList) {
  RecordWaits();
  service_.Script(kEvents, standin::ScriptedAnswer::Reply(
                               400, R"({"errorCode":"InvalidRequest","message":"Bad batch."})"));
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("whole", 2)).Success);
  ASSERT_TRUE(Drained(*client));

  // The stand-in rejects negative counts; a scripted verdict quarantines one.
  auto events = Events("good", 1);
  auto bad = Events("neg", 1, -5);
  events.insert(events.end(), bad.begin(), bad.end());
  ASSERT_TRUE(client->EnqueueUsage(events).Success);
  ASSERT_TRUE(Drained(*client));
  service_.Script(kEvents,
                  standin::ScriptedAnswer::Reply(
                      200, R"({"success":true,"data":{"results":[{"eventId":"q0",)"
                           R"("status":"quarantined","code":"Review","message":"Held."}]}})"));
  ASSERT_TRUE(client->EnqueueUsage(Events("q", 1)).Success);
  ASSERT_TRUE(Drained(*client));

  const auto status = client->GetOutboxStatus();
  ASSERT_EQ(status->Record.Refused.size(), 4u);
  struct Row {
    const char* Id;
    const char* Status;
    const char* Code;
  };
  const Row expected[] = {{"whole0", "failed", "InvalidRequest"},
                          {"whole1", "failed", "InvalidRequest"},
                          {"neg0", "rejected", "InvalidEvent"},
                          {"q0", "quarantined", "Review"}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Id);
    const auto& refused = status->Record.Refused[i];
    EXPECT_EQ(refused.EventId, expected[i].Id);
    EXPECT_EQ(refused.Status, expected[i].Status);
    EXPECT_EQ(refused.Code, expected[i].Code);
    EXPECT_TRUE(refused.RefusedAt.has_value());
  }
  EXPECT_EQ(status->Record.Refused[0].Message, "Bad batch.");
  EXPECT_TRUE(Waits().empty());  // a refused batch is not retried
  EXPECT_EQ(service_.CountedEventIds(kKey), (std::vector<std::string>{"good0"}));
}

TEST_F(OutboxSenderTest, LogsOneLinePerBatchAndFailureWithTheKeyMasked) {
  RecordWaits();
  service_.FailNext(1, 503, kEvents);
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("a", 150)).Success);
  ASSERT_TRUE(Drained(*client));

  int sent = 0, failed = 0;
  for (const auto& entry : logger_->Entries()) {
    EXPECT_EQ(entry.Message.find(kKey), std::string::npos) << entry.Message;
    if (entry.Level == LicenseLogLevel::Information && entry.Message.find("Outbox ") == 0 &&
        entry.Message.find(": sent a batch of") != std::string::npos)
      ++sent;
    if (entry.Level == LicenseLogLevel::Warning &&
        entry.Message.find("failed with ServerError") != std::string::npos)
      ++failed;
  }
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(
      logger_->Contains(": sent a batch of 100 events: 100 accepted, 0 duplicates, 0 refused."));
}

TEST_F(OutboxSenderTest, RefusedListKeepsTheLatestEvents) {
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("r", 1100, -1)).Success);
  ASSERT_TRUE(Drained(*client));
  const auto record = client->GetOutboxStatus()->Record;
  ASSERT_EQ(record.Refused.size(), detail::OutboxRecord::MaxRefused);
  EXPECT_EQ(record.Refused.front().EventId, "r100");
  EXPECT_EQ(record.Refused.back().EventId, "r1099");
  EXPECT_EQ(record.RefusedDropped, 100);
  EXPECT_TRUE(logger_->Contains("the refused list keeps the latest 1000 events; 100 older ones"));
}

// The one test that waits for real: a short first retry instead of 5 s.
TEST_F(OutboxSenderTest, RetryReallyWaits) {
  detail::OutboxTiming timing;
  timing.FirstRetry = milliseconds(300);
  detail::SetOutboxTimingForTesting(timing);
  service_.FailNext(1, 503, kEvents);
  auto client = MakeClient();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->EnqueueUsage(Events("w", 1)).Success);
  ASSERT_TRUE(Drained(*client));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
  EXPECT_EQ(service_.RequestsTo(kEvents).size(), 2u);
}

TEST_F(OutboxSenderTest, FlushSkipsTheWaitBeforeARetry) {
  service_.FailNext(1, 503, kEvents);
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("f", 1)).Success);
  // The first attempt failed and the sender waits 5 s; a flush sends at once.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(3)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 1u);
}

// A restarted application: a new client of the same endpoint and key sends what was left.
TEST_F(OutboxSenderTest, ClientCreationStartsSendingWhatAnEarlierRunLeft) {
  RecordWaits();
  auto first = MakeClient();
  service_.Stop();
  ASSERT_TRUE(first->EnqueueUsage(Events("left", 40)).Success);
  detail::StopOutboxSendersForTesting();  // the earlier run ends
  standin::StandInOptions options;
  options.Port = service_.Port();
  service_.Start(options);

  auto second = MakeClient();
  second->StartOutboxIfPending();
  EXPECT_TRUE(Drained(*second));
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 40u);
}

#if !defined(_WIN32)  // Windows has no fork
// A fork child has no sender and closes its copy of the lock file, so the lock goes with the
// parent's sender and not with the child.
TEST_F(OutboxSenderTest, AForkChildNeitherSendsNorKeepsTheLock) {
  // The failed first attempt keeps the sender waiting, holding the lock, until the flush below:
  // the fork happens while it is the sender, however slow the machine.
  detail::SetOutboxWaitForTesting([](milliseconds) { return std::chrono::hours(1); });
  service_.FailNext(1, 503, kEvents);
  auto client = MakeClient();
  ASSERT_TRUE(client->EnqueueUsage(Events("fork", 2)).Success);
  const auto waiting = [&] {
    const auto status = client->GetOutboxStatus();
    return status->IsSender && status->Record.LastAttempt.has_value();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!waiting() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(2));
  ASSERT_TRUE(waiting());

  int toChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only the forking thread exists here.
    char go = 0;
    const bool sender = client->GetOutboxStatus()->IsSender;
    if (::read(toChild[0], &go, 1) != 1) ::_exit(3);
    ::_exit(sender ? 1 : 0);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(client->FlushOutbox(std::chrono::seconds(10)), 0);
  // The parent's sender has ended and released the lock; the child still lives.
  const auto folder = detail::OutboxFolder::For(service_.BaseUrl(), kKey);
  std::unique_ptr<platform::FileLock> lock;
  for (int i = 0; i < 500 && !lock; ++i) {
    lock = platform::LockFile(*folder / "sender.lock", false);
    if (!lock) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(lock);
  ASSERT_EQ(::write(toChild[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // the child was no sender
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 2u);
}
#endif

}  // namespace
}  // namespace quenvira::test
