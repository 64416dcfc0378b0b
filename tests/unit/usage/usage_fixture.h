#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/sdk_configuration.h"
#include "platform/device_identifier.h"
#include "recording_logger.h"
#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "transport/http_client.h"
#include "usage/meter_manager.h"
#include "usage/retry_delay.h"
#include "usage/usage_report_manager.h"

namespace quenvira::test {

// A running stand-in service with the endpoint pointed at it, a fixed device identifier, the
// managers logging to a recording logger, and retry waits recorded instead of slept.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartService();
    detail::SetDeviceIdentifierProviderForTesting(
        [] { return std::optional<std::string>("device-1"); });
    detail::ResetHardwareIdForTesting();
    detail::SetRetryDelayForTesting(
        [this](std::chrono::milliseconds delay, const std::stop_token&) {
          std::lock_guard guard(waitsLock_);
          waits_.push_back(delay);
        });
    logger = std::make_shared<RecordingLogger>();
    UsageReportManager::SetLogger(logger);
    MeterManager::SetLogger(logger);
  }

  void TearDown() override {
    detail::SetRetryDelayForTesting({});
    detail::SetDeviceIdentifierProviderForTesting({});
    detail::ResetHardwareIdForTesting();
    service.Stop();
  }

  virtual void Configure(standin::StandInOptions&) {}

  void StartService() {
    standin::StandInOptions options;
    Configure(options);
    service.Start(options);
    PointAt(service.BaseUrl());
    WaitUntilServing();
  }

  // The service's accept loop starts on its own thread; a stop that comes before it would be
  // lost, so wait for one answer before the test runs.
  void WaitUntilServing() {
    for (int i = 0; i < 200; ++i) {
      try {
        detail::HttpRequest probe;
        probe.Url = service.BaseUrl() + "/ready";
        // Leaves no kept-alive connection behind: the tests count attempts on fresh ones.
        probe.Headers.emplace_back("Connection", "close");
        detail::HttpClient::Shared().Send(probe);
        break;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    service.ClearRequests();
  }

  static void PointAt(const std::string& endpoint) {
    auto settings = SdkConfiguration::Settings();
    settings->SetServerBaseEndpoint(endpoint);
    SdkConfiguration::Initialize(settings);
  }

  // The provider has no identifier (the machine id cannot be read).
  static void WithoutDeviceIdentifier() {
    detail::SetDeviceIdentifierProviderForTesting([] { return std::optional<std::string>(); });
    detail::ResetHardwareIdForTesting();
  }

  std::vector<std::chrono::milliseconds> Waits() {
    std::lock_guard guard(waitsLock_);
    return waits_;
  }

  standin::StandInService service;
  std::shared_ptr<RecordingLogger> logger;

 private:
  std::mutex waitsLock_;
  std::vector<std::chrono::milliseconds> waits_;
};

using Ms = std::chrono::milliseconds;

}  // namespace quenvira::test
