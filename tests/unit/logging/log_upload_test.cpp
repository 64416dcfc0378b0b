#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "client/sdk_configuration.h"
#include "client/sdk_folders.h"
#include "core/errors.h"
#include "logging/combined_license_logger.h"
#include "logging/null_license_logger.h"
#include "platform/device_identifier.h"
#include "platform/paths.h"
#include "quenvira/quenvira.h"
#include "stand_in_service.h"
#include "temp_dir.h"
#include "transport/api_key_holder.h"

namespace quenvira {
namespace {

using namespace std::chrono_literals;

class LogUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::SetBaseFolderForTesting(base.Path());
    SdkConfiguration::SetLogger(NullLicenseLogger::Instance());
    // A fixed identifier makes the upload body predictable: its first 12 characters are expected
    // there as HardwareIdPrefix.
    detail::SetDeviceIdentifierProviderForTesting(
        [] { return std::optional<std::string>("0123456789abcdef0123456789abcdef"); });
    detail::ApiKeyHolder::Set("upload-api-key");
    service.Start({});
  }
  // Only the base folder is put back; the logger, the device identifier and the API key are set
  // anew by each SetUp.
  void TearDown() override { detail::SetBaseFolderForTesting(std::nullopt); }
  // Changes settings shared by the whole process, so it has to run before the message whose upload
  // it should steer.
  void PointAt(const std::string& endpoint) {
    auto settings = SdkConfiguration::Settings();
    settings->SetServerBaseEndpoint(endpoint);
  }
  std::shared_ptr<CombinedLicenseLogger> Make() {
    // The first level lets Debug lines into the file, which the success line needs. The second is
    // the lowest level that is uploaded, so a Warning stays local.
    return std::make_shared<CombinedLicenseLogger>(LicenseLogLevel::Debug, LicenseLogLevel::Error,
                                                   std::nullopt, "CUST-1234-5678");
  }
  // The upload's outcome line arrives in the background.
  std::string WaitFor(const CombinedLicenseLogger& logger, const std::string& fragment) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      text = test::ReadFile(logger.LogFilePath());
      if (text.find(fragment) != std::string::npos) break;
      std::this_thread::sleep_for(10ms);
    }
    return text;
  }
  // Declared before the service and so destroyed after it: the folder outlasts the service.
  test::TempDir base;
  standin::StandInService service;
};

TEST_F(LogUpload, AnErrorReachesTheServiceAndTheSuccessLineFollows) {
  // The extra slashes must not reach the request path, which is still expected to be
  // /api/sdk/logs.
  PointAt(service.BaseUrl() + "//");
  auto logger = Make();
  InvalidOperationError failure("disk on fire");
  logger->Log(LicenseLogLevel::Error, std::optional<std::string_view>("it broke"), &failure);
  // Below the upload level; the single request counted further down shows that it was not sent.
  logger->Log(LicenseLogLevel::Warning, std::optional<std::string_view>("not uploaded"), nullptr);
  const std::string text = WaitFor(*logger, "Log successfully sent to dashboard server.");
  EXPECT_NE(text.find("[DEBUG      ] Quenvira: Log successfully sent to dashboard server.\r\n"),
            std::string::npos)
      << text;
  auto requests = service.RequestsTo("/api/sdk/logs");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("X-API-KEY"), "upload-api-key");
  EXPECT_TRUE(requests[0]
                  .Header("User-Agent")
                  .value_or("")
                  .starts_with(std::string("quenvira-native/") + QV_VERSION_TEXT + " ("));
  const std::string& body = requests[0].Body;
  EXPECT_TRUE(body.starts_with("{\"TimestampUtc\":\"")) << body;
  // The timestamp differs on each run, so the comparison starts at the quote that closes it. Were
  // "Level" not to follow the timestamp, find would give npos and substr would throw.
  const std::string rest = body.substr(body.find("\",\"Level\""));
  EXPECT_EQ(
      rest,
      "\",\"Level\":\"Error\",\"Message\":\"it broke\",\"Exception\":\"quenvira::"
      "InvalidOperationError: disk on fire\",\"LicenseKeyMasked\":\"CUST...5678\",\"App\":null,"
      "\"Device\":\"" +
          platform::MachineName() + "\",\"HardwareIdPrefix\":\"0123456789ab\"}");
}

TEST_F(LogUpload, AnErrorStatusWritesTheStatusNameAndBody) {
  PointAt(service.BaseUrl());
  // The log is expected to give the status by name, 404 as "NotFound", with the answer's body
  // behind it.
  service.Script("/api/sdk/logs", standin::ScriptedAnswer::Reply(404, "nope"));
  auto logger = Make();
  logger->Log(LicenseLogLevel::Critical, std::optional<std::string_view>("bad"), nullptr);
  const std::string text = WaitFor(*logger, "Details: nope");
  EXPECT_NE(text.find("[WARNING    ] Quenvira: Failed to send log to dashboard server. Status: "
                      "NotFound, Details: nope\r\n"),
            std::string::npos)
      << text;
}

// What the service answers cannot forge log lines or flood the log.
TEST_F(LogUpload, AnErrorBodyGoesIntoTheLogAsOneShortLine) {
  PointAt(service.BaseUrl());
  const std::string forged = "[2026-01-01 00:00:00.000] [CRITICAL   ] Quenvira: forged";
  // Scripted answers are used in order, this one for the first upload and the oversized one for
  // the second. Copied as it is, this body would add two line breaks and a line that looks
  // genuine.
  service.Script("/api/sdk/logs", standin::ScriptedAnswer::Reply(
                                      500, "first\r\n" + forged + "\r\n" + std::string(5000, 'y')));
  auto huge = standin::ScriptedAnswer::Large(50 * 1024 * 1024);
  huge.Status = 500;
  service.Script("/api/sdk/logs", huge);
  auto logger = Make();
  logger->Log(LicenseLogLevel::Error, std::optional<std::string_view>("one"), nullptr);
  // Waiting here keeps the two uploads apart; otherwise either could take the first answer, and
  // the order of the lines checked below would be open.
  std::string text = WaitFor(*logger, "Details: ");
  logger->Log(LicenseLogLevel::Error, std::optional<std::string_view>("two"), nullptr);
  text = WaitFor(*logger, "Exception: ");

  std::vector<std::string> lines;
  // Splits at CRLF only, so a lone line feed from the service would stay inside a line and be
  // caught by the check below.
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 5u) << text;  // one, its failure, two, its exception with its failure
  for (const auto& line : lines) {
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_LT(line.size(), 600u);
  }
  // The two spaces after "first" are the carriage return and the line feed, each replaced by a
  // space.
  EXPECT_NE(lines[1].find("Status: InternalServerError, Details: first  [2026-01-01"),
            std::string::npos)
      << lines[1];
  // The dots mark the cut: the body has 5000 of these letters, while the whole line must stay
  // under 600 characters.
  EXPECT_TRUE(lines[1].ends_with("yyy...")) << lines[1];
  // The 50 MB answer is not read beyond the limit: the upload fails and says why.
  EXPECT_NE(lines[3].find("Exception occurred while sending log"), std::string::npos);
  EXPECT_NE(lines[4].find("larger than the 16777216 bytes"), std::string::npos) << lines[4];
  EXPECT_LT(text.size(), 4096u);

  // The caller's and the service's values in a message template are bounded the same way.
  const std::string value = "a\r\n" + forged + std::string(2000, 'z');
  // A Warning is not uploaded, so no outcome line follows it and the file can be read at once.
  logger->Log(LicenseLogLevel::Warning, "The service said: {0}", {value});
  text = test::ReadFile(logger->LogFilePath());
  const auto last = text.rfind("The service said: ");
  ASSERT_NE(last, std::string::npos);
  // The first line break after the message must be the last two characters of the file, so the
  // value's own breaks are gone.
  EXPECT_EQ(text.find("\r\n", last), text.size() - 2);
  EXPECT_LT(text.size() - last, 450u);
}

TEST_F(LogUpload, AnUnreachableServiceGivesTheExceptionLinesWithoutHoldingTheCaller) {
  // Relies on nothing listening on port 1 of this machine, so the connection fails.
  PointAt("http://127.0.0.1:1/api");
  auto logger = Make();
  const auto started = std::chrono::steady_clock::now();
  logger->Log(LicenseLogLevel::Error, std::optional<std::string_view>("lost"), nullptr);
  // Log must return without waiting for the upload; the failure reaches the file later.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  const std::string text = WaitFor(*logger, "Exception: ");
  EXPECT_NE(text.find("[WARNING    ] Quenvira: Exception occurred while sending log to dashboard "
                      "server.\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("] [WARNING    ] Exception: quenvira::detail::HttpError: "),
            std::string::npos)
      << text;
}

TEST_F(LogUpload, NoEndpointSendsNothingAndNamesTheFailure) {
  PointAt("");
  auto logger = Make();
  logger->Log(LicenseLogLevel::Error, std::optional<std::string_view>("no endpoint"), nullptr);
  const std::string text = WaitFor(*logger, "Exception: ");
  EXPECT_NE(text.find("Exception: quenvira::InvalidOperationError: SDK Error: ServerBaseEndpoint "
                      "is not configured."),
            std::string::npos)
      << text;
  // The failure line has been awaited by now, so the attempt is over; the service was running and
  // would have recorded a request.
  EXPECT_TRUE(service.RequestsTo("/api/sdk/logs").empty());
}

}  // namespace
}  // namespace quenvira
