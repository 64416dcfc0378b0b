/*
 * Gives each outbox test its own data folder, service and recording logger, and clears the
 * process-wide test settings afterwards. SetUp does not start the service; a derived fixture or
 * the test does. The usual path is to make a client, enqueue generated events, then poll until
 * nothing is pending.
 */
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/license_client.h"
#include "outbox/outbox.h"
#include "outbox/outbox_timing.h"
#include "recording_logger.h"
#include "stand_in_service.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quenvira::test {

// A per-user data folder of its own, the stand-in service, and a client whose logger records.
class OutboxFixture : public ::testing::Test {
 protected:
  static constexpr const char* kKey = "SECRET-ACCOUNT-KEY-123456";

  void SetUp() override {
    SetUserDataFolder(data_);
#if !defined(_WIN32)
    ::setenv("HOME", root_.Path().c_str(), 1);
#endif
  }
  void TearDown() override {
    // Senders stop first, because they may still call a wait hook that captures the fixture.
    detail::StopOutboxSendersForTesting();
    detail::SetOutboxWaitForTesting({});
    detail::SetOutboxTimingForTesting(std::nullopt);
  }

  std::shared_ptr<LicenseClient> MakeClient() {
    auto options = std::make_shared<LicenseClientOptions>();
    options->LicenseKey = kKey;
    options->ServerEndpoint = service_.BaseUrl();
    options->Logger = logger_;
    return std::make_shared<LicenseClient>(options);
  }

  // Events("a", 3) gives a0, a1 and a2; `count` must not be negative.
  static std::vector<UsageEvent> Events(const std::string& prefix, int count,
                                        std::int64_t inputTokens = 3) {
    std::vector<UsageEvent> events(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      events[static_cast<std::size_t>(i)].EventId = prefix + std::to_string(i);
      events[static_cast<std::size_t>(i)].InputTokens = inputTokens;
    }
    return events;
  }

  // Waits, bounded, until the sender has emptied the outbox without being asked to flush.
  static bool Drained(LicenseClient& client,
                      std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Also true before anything is queued, so enqueue first.
      if (client.GetOutboxStatus()->Pending.Events == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Declared first: data_ is built from it, and it is destroyed last.
  TempDir root_;
  std::filesystem::path data_ = root_ / "data";
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
  standin::StandInService service_;
};

}  // namespace quenvira::test
