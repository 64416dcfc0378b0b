// The durable outbox through the C interface: replies, offline then online, the bound, torn
// temporaries, a large drain. Killed and concurrent host processes: outbox_process_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <thread>

#include "c_api.h"
#include "outbox_wire.h"
#include "stand_in_service.h"
#include "temp_dir.h"

namespace quenvira::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "OUTBOX-KEY-0001";

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_);
    fs::create_directories(home_);
    // This process's own clients use the same per-user folders as the host processes.
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    ::setenv("HOME", home_.c_str(), 1);
  }

  // Starts the service, or starts it again on the port it had.
  void StartService() {
    standin::StandInOptions options;
    options.Port = port_;
    service_.Start(options);
    port_ = service_.Port();
  }
  // An endpoint that refuses connections until StartService is called again.
  std::string StoppedServiceEndpoint() {
    StartService();
    const std::string endpoint = service_.BaseUrl();
    service_.Stop();
    return endpoint;
  }

  qv_handle Create(const std::string& endpoint, const std::string& extra = "") {
    const std::string options = "{\"licenseKey\":\"" + std::string(kKey) +
                                "\",\"serverEndpoint\":\"" + endpoint + "\"" + extra + "}";
    const auto handle = HandleOf(Take(qv_client_create(options.c_str())));
    EXPECT_GT(handle, 0);
    return handle;
  }

  fs::path OutboxRoot() const { return data_ / "Quenvira" / "outbox"; }
  fs::path TheOutbox() const {
    for (const auto& entry : fs::directory_iterator(OutboxRoot()))
      return entry.path();
    return {};
  }
  std::set<std::string> ReadyFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(TheOutbox() / "ready"))
      names.insert(entry.path().filename().string());
    return names;
  }

  TempDir root_;
  fs::path data_ = root_ / "data";
  fs::path home_ = root_ / "home";
  standin::StandInService service_;
  int port_ = 0;
};

std::string Events(const std::string& prefix, int count, const std::string& extra = "") {
  std::string events = "[";
  for (int i = 0; i < count; ++i) {
    if (i) events += ',';
    events += "{\"eventId\":\"" + prefix + std::to_string(i) + "\",\"inputTokens\":2" + extra + "}";
  }
  return events + "]";
}

TEST_F(OutboxTest, EnqueueStatusAndFlushReplies) {
  StartService();
  const qv_handle handle = Create(service_.BaseUrl());

  // Looking creates nothing.
  EXPECT_EQ(Take(qv_client_outbox_status(handle)),
            R"({"ok":true,"outbox":{"pendingEvents":0,"pendingBatches":0,"pendingBytes":0,)"
            R"("maxBytes":67108864,"oldestPendingAt":null,"sending":false,"lastAttempt":null,)"
            R"("nextAttemptAt":null,"waiting":null,"refused":[],"refusedDropped":0,)"
            R"("damagedBatches":0,"damaged":[]}})");
  EXPECT_EQ(Take(qv_client_flush(handle, nullptr)), R"({"ok":true,"pending":0})");
  EXPECT_FALSE(fs::exists(data_ / "Quenvira"));

  EXPECT_EQ(Take(qv_client_enqueue_usage(handle, Events("e", 3).c_str())),
            R"({"ok":true,"queued":3,"pending":3})");
  EXPECT_EQ(Take(qv_client_flush(handle, R"({"timeoutSeconds":10})")),
            R"({"ok":true,"pending":0})");
  EXPECT_EQ(service_.CountedEventIds(kKey), (std::vector<std::string>{"e0", "e1", "e2"}));

  const std::string status = Take(qv_client_outbox_status(handle));
  EXPECT_TRUE(std::regex_match(
      status, std::regex(R"(\{"ok":true,"outbox":\{"pendingEvents":0,"pendingBatches":0,)"
                         R"("pendingBytes":0,"maxBytes":67108864,"oldestPendingAt":null,)"
                         R"("sending":(true|false),"lastAttempt":\{"at":"[-0-9T:.]+Z",)"
                         R"("success":true,"errorCode":null,"message":null\},)"
                         R"("nextAttemptAt":null,"waiting":null,"refused":\[\],)"
                         R"("refusedDropped":0,"damagedBatches":0,"damaged":\[\]\}\})")))
      << status;

  // Owner-only folders and files; nothing followed through a link.
  const fs::path outbox = TheOutbox();
  for (const fs::path& folder : {data_ / "Quenvira", OutboxRoot(), outbox, outbox / "ready"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  for (const auto& entry : fs::directory_iterator(outbox)) {
    if (entry.is_directory()) continue;
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
  }
  Take(qv_client_dispose(handle));
}

TEST_F(OutboxTest, ErrorReplies) {
  StartService();
  const qv_handle handle = Create(service_.BaseUrl());
  const qv_handle noKey = HandleOf(Take(qv_client_create("{}")));
  struct Case {
    const char* Name;
    std::string Reply;
    std::string Expected;
  };
  const Case cases[] = {
      {"unknown handle", Take(qv_client_enqueue_usage(999, "[]")),
       R"({"ok":false,"error":{"code":"InvalidHandle","message":"No client with handle 999."}})"},
      {"no events", Take(qv_client_enqueue_usage(handle, nullptr)),
       R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid usage events: )"
       R"(expected an object with an events array"}})"},
      {"event not an object", Take(qv_client_enqueue_usage(handle, "[1]")),
       R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid usage events: )"
       R"(each event must be an object"}})"},
      {"empty list", Take(qv_client_enqueue_usage(handle, R"({"events":[]})")),
       R"({"ok":false,"error":{"code":"InvalidBatch","message":"There is no usage to report."}})"},
      {"no account key", Take(qv_client_enqueue_usage(noKey, R"([{"eventId":"x"}])")),
       R"({"ok":false,"error":{"code":"InvalidLicense","message":"A license key is required to )"
       R"(report usage."}})"},
      {"status without key", Take(qv_client_outbox_status(noKey)),
       R"({"ok":false,"error":{"code":"InvalidLicense","message":"A license key is required to )"
       R"(use the outbox."}})"},
      {"negative time-out", Take(qv_client_flush(handle, R"({"timeoutSeconds":-1})")),
       R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid flush options: The )"
       R"(value of \u0027timeoutSeconds\u0027 (-1) is not a number of seconds from 0 to 86400."}})"},
      {"bad bound", Take(qv_client_create(R"({"licenseKey":"k","outboxMaxBytes":1.5})")),
       R"({"ok":false,"error":{"code":"InvalidArgument","message":"Invalid client options: )"
       R"(outboxMaxBytes must be a whole number of bytes above 0."}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Reply, c.Expected);
  }
  // The same format fault text as qv_client_report_usage gives.
  const char* faulty = R"([{"eventId":"x","inputTokens":1.5}])";
  const std::string reported = Take(qv_client_report_usage(handle, faulty));
  EXPECT_EQ(Take(qv_client_enqueue_usage(handle, faulty)), reported);
  EXPECT_NE(reported.find("InvalidArgument"), std::string::npos);
  EXPECT_FALSE(fs::exists(data_ / "Quenvira"));
}

TEST_F(OutboxTest, OfflineThenOnlineCountsEachEventOnce) {
  const std::string endpoint = StoppedServiceEndpoint();
  const qv_handle handle = Create(endpoint);
  for (int call = 0; call < 10; ++call) {
    const std::string reply = Take(
        qv_client_enqueue_usage(handle, Events("c" + std::to_string(call) + "-", 100).c_str()));
    ASSERT_EQ(reply,
              "{\"ok\":true,\"queued\":100,\"pending\":" + std::to_string((call + 1) * 100) + "}");
  }
  // The sender has tried and is waiting before its next attempt.
  std::string status;
  for (int i = 0; i < 200; ++i) {
    status = Take(qv_client_outbox_status(handle));
    if (status.find("\"errorCode\":\"NetworkError\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(status.find(R"("pendingEvents":1000,"pendingBatches":10,)"), std::string::npos)
      << status;
  EXPECT_NE(status.find(R"("success":false,"errorCode":"NetworkError")"), std::string::npos)
      << status;
  EXPECT_NE(status.find(R"(,"detail":"connection refused)"), std::string::npos) << status;
  EXPECT_EQ(status.find("\"nextAttemptAt\":null"), std::string::npos) << status;

  StartService();
  EXPECT_EQ(Take(qv_client_flush(handle, R"({"timeoutSeconds":60})")),
            R"({"ok":true,"pending":0})");
  const auto counted = service_.CountedEventIds(kKey);
  EXPECT_EQ(counted.size(), 1000u);
  EXPECT_EQ(std::set<std::string>(counted.begin(), counted.end()).size(), 1000u);
  EXPECT_EQ(SentEventIds(service_).size(), 1000u);  // nothing sent twice
  Take(qv_client_dispose(handle));
}

TEST_F(OutboxTest, FullOutboxRefusesTheWholeCallAndWritesNothing) {
  const std::string endpoint = StoppedServiceEndpoint();
  const qv_handle handle = Create(endpoint, ",\"outboxMaxBytes\":4000");
  ASSERT_EQ(Take(qv_client_enqueue_usage(handle, Events("a", 10).c_str())),
            R"({"ok":true,"queued":10,"pending":10})");
  const auto before = ReadyFiles();
  const std::string full = Take(qv_client_enqueue_usage(handle, Events("b", 30).c_str()));
  EXPECT_TRUE(full.starts_with(R"({"ok":false,"error":{"code":"OutboxFull","message":")")) << full;
  EXPECT_NE(full.find("at most 4000 bytes"), std::string::npos) << full;
  EXPECT_EQ(ReadyFiles(), before);
  for (const auto& entry : fs::directory_iterator(TheOutbox()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("tmp-")) << entry.path();
  // A call that fits still goes in.
  EXPECT_EQ(Take(qv_client_enqueue_usage(handle, Events("c", 2).c_str())),
            R"({"ok":true,"queued":2,"pending":12})");
  Take(qv_client_dispose(handle));
}

TEST_F(OutboxTest, TornTemporaryFileIsIgnoredAndCleaned) {
  const std::string endpoint = StoppedServiceEndpoint();
  const qv_handle handle = Create(endpoint);
  ASSERT_EQ(Take(qv_client_enqueue_usage(handle, Events("a", 5).c_str())),
            R"({"ok":true,"queued":5,"pending":5})");
  // What a crash in the middle of writing a batch leaves, and a file that is no batch.
  const fs::path torn = TheOutbox() / "tmp-0000000000000000-00001234-00000001-0-0.batch.part";
  WriteFile(torn, R"({"events":[{"eventId":"torn-1","met)");
  WriteFile(TheOutbox() / "ready" / "notes.txt", "not a batch");
  EXPECT_NE(Take(qv_client_outbox_status(handle)).find(R"("pendingEvents":5,"pendingBatches":1,)"),
            std::string::npos);

  ASSERT_EQ(Take(qv_client_enqueue_usage(handle, Events("b", 5).c_str())),
            R"({"ok":true,"queued":5,"pending":10})");
  EXPECT_FALSE(fs::exists(torn));

  StartService();
  EXPECT_EQ(Take(qv_client_flush(handle, nullptr)), R"({"ok":true,"pending":0})");
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 10u);
  EXPECT_TRUE(fs::exists(TheOutbox() / "ready" / "notes.txt"));
  Take(qv_client_dispose(handle));
}

TEST_F(OutboxTest, DamagedBatchIsSetAsideAndNamedInTheStatus) {
  StartService();
  const qv_handle handle = Create(service_.BaseUrl());
  ASSERT_EQ(Take(qv_client_enqueue_usage(handle, Events("a", 2).c_str())),
            R"({"ok":true,"queued":2,"pending":2})");
  ASSERT_EQ(Take(qv_client_flush(handle, nullptr)), R"({"ok":true,"pending":0})");
  // Its name says 3 events in 40 bytes; it holds one event in other bytes.
  const std::string damaged = "0000000000000001-00000001-00000001-3-40.batch";
  WriteFile(TheOutbox() / "ready" / damaged, R"({"events":[{"eventId":"x"}]})");
  ASSERT_EQ(Take(qv_client_enqueue_usage(handle, Events("b", 2).c_str())),
            R"({"ok":true,"queued":2,"pending":5})");
  ASSERT_EQ(Take(qv_client_flush(handle, nullptr)), R"({"ok":true,"pending":0})");
  const std::string status = Take(qv_client_outbox_status(handle));
  EXPECT_NE(status.find(R"("damagedBatches":1,"damaged":[")" + damaged + R"("]})"),
            std::string::npos)
      << status;
  EXPECT_TRUE(fs::exists(TheOutbox() / "damaged" / damaged));
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 4u);
  Take(qv_client_dispose(handle));
}

// A measurement, not a limit: the time is printed for the record.
TEST_F(OutboxTest, DrainOfTenThousandEvents) {
  const std::string endpoint = StoppedServiceEndpoint();
  const qv_handle handle = Create(endpoint);
  const auto enqueueStart = Clock::now();
  for (int call = 0; call < 100; ++call)
    ASSERT_TRUE(
        Take(qv_client_enqueue_usage(handle, Events("d" + std::to_string(call) + "-", 100).c_str()))
            .starts_with(R"({"ok":true)"));
  const auto enqueued = Clock::now();
  StartService();
  EXPECT_EQ(Take(qv_client_flush(handle, R"({"timeoutSeconds":120})")),
            R"({"ok":true,"pending":0})");
  const auto drained = Clock::now();
  EXPECT_EQ(service_.CountedEventIds(kKey).size(), 10000u);
  const auto ms = [](auto d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::cout << "10000 events: enqueued in " << ms(enqueued - enqueueStart) << " ms (100 calls), "
            << "drained in " << ms(drained - enqueued) << " ms\n";
  Take(qv_client_dispose(handle));
}

}  // namespace
}  // namespace quenvira::test
