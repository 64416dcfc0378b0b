#include <gtest/gtest.h>

#include "client/sdk_configuration.h"
#include "client/sdk_folders.h"
#include "core/errors.h"
#include "recording_logger.h"
#include "temp_dir.h"
#include "usage/feature_usage_tracker.h"

namespace quenvira {
namespace {

// Each test runs in its own process, so the process-wide configuration starts fresh.
class Configuration : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::SetBaseFolderForTesting(dir.Path());
    SdkConfiguration::SetLogger(logger);
  }
  void TearDown() override { detail::SetBaseFolderForTesting(std::nullopt); }
  void Write(const std::string& name, const std::string& text) {
    test::WriteFile(dir / name, text);
  }

  test::TempDir dir;
  std::shared_ptr<test::RecordingLogger> logger = std::make_shared<test::RecordingLogger>();
};

TEST_F(Configuration, NoFileGivesDefaultsWithoutApplying) {
  auto settings = SdkConfiguration::Settings();
  EXPECT_EQ(settings->ServerBaseEndpoint(), detail::DefaultServiceAddress());
  EXPECT_FALSE(settings->EnableUsageTracking());
  EXPECT_EQ(settings->UsageSyncIntervalMinutes(), 30);
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Information, "SDK initialized with default settings"));
  EXPECT_FALSE(logger->Contains("SDK settings applied"));
  EXPECT_FALSE(FeatureUsageTracker::RunningIntervalForTesting());
  // The first read decides: the same record comes back and no file is read again.
  Write("quenvira.settings.json", R"({"ServerBaseEndpoint":"https://late.quenvira.net/api"})");
  EXPECT_EQ(SdkConfiguration::Settings(), settings);
}

TEST_F(Configuration, FileShapes) {
  struct Case {
    const char* name;
    std::string content;
    std::string endpoint;
  };
  const std::string def = detail::DefaultServiceAddress();
  const Case cases[] = {
      {"section", R"({"Quenvira":{"ServerBaseEndpoint":"https://s.quenvira.net/api"}})",
       "https://s.quenvira.net/api"},
      {"flat", R"({"ServerBaseEndpoint":"https://flat.quenvira.net/api/"})",
       "https://flat.quenvira.net/api"},
      {"lower-case section is no section",
       R"({"quenvira":{"ServerBaseEndpoint":"https://s.quenvira.net/api"}})", def},
      {"member names in any case",
       R"({"Quenvira":{"serverbaseendpoint":"https://l.quenvira.net"}})", "https://l.quenvira.net"},
      {"last section wins",
       R"({"Quenvira":{"ServerBaseEndpoint":"https://a.net"},"Quenvira":{"ServerBaseEndpoint":"https://b.net"}})",
       "https://b.net"},
      {"null endpoint stores empty text", R"({"Quenvira":{"ServerBaseEndpoint":null}})", ""},
      {"null section is defaults", R"({"Quenvira":null})", def},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("x.json", c.content);
    SdkConfiguration::Initialize(std::optional<std::string_view>((dir / "x.json").string()));
    EXPECT_EQ(SdkConfiguration::Settings()->ServerBaseEndpoint(), c.endpoint);
  }
  EXPECT_FALSE(logger->Contains("Failed to load"));
}

TEST_F(Configuration, BadFilesInstallDefaultsAndLogError) {
  const char* bad[] = {
      R"({"ServerBaseEndpoint":"https://a.net", // comment
      })",
      R"({"ServerBaseEndpoint":"https://a.net",})",
      R"([1,2])",
      R"({"UsageSyncIntervalMinutes":"5"})",
      R"({"UsageSyncIntervalMinutes":1.5})",
      R"({"EnableUsageTracking":null})",
      R"({"a":1} {"b":2})",
  };
  for (const char* content : bad) {
    SCOPED_TRACE(content);
    Write("bad.json", content);
    SdkConfiguration::Initialize(std::optional<std::string_view>((dir / "bad.json").string()));
    EXPECT_EQ(SdkConfiguration::Settings()->ServerBaseEndpoint(), detail::DefaultServiceAddress());
    auto entries = logger->Entries();
    ASSERT_FALSE(entries.empty());
    bool found = false;
    for (const auto& e : entries)
      found |= e.Level == LicenseLogLevel::Error &&
               e.Message == "Failed to load settings from file" && !e.Failure.empty();
    EXPECT_TRUE(found);
  }
}

TEST_F(Configuration, OnlyTheFirstDefaultFileIsRead) {
  Write("quenvira.settings.json", R"({"Quenvira":{"ServerBaseEndpoint":"https://first.net"}})");
  Write("appsettings.json", R"({"Quenvira":{"ServerBaseEndpoint":"https://second.net"}})");
  EXPECT_EQ(SdkConfiguration::Settings()->ServerBaseEndpoint(), "https://first.net");
  EXPECT_TRUE(logger->Contains("SDK configuration loaded from file: "));
  EXPECT_TRUE(
      logger->Has(LicenseLogLevel::Debug, "SDK settings applied. Endpoint: https://first.net"));
}

TEST_F(Configuration, MissingFileWarnsAndStillApplies) {
  const std::string path = (dir / "missing.json").string();
  SdkConfiguration::Initialize(std::optional<std::string_view>(path));
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Warning,
                          "Settings file not found: " + path + ", using defaults"));
  EXPECT_TRUE(logger->Contains("SDK settings applied. Endpoint: "));
}

TEST_F(Configuration, PathArgumentErrors) {
  EXPECT_THROW(SdkConfiguration::Initialize(std::optional<std::string_view>()), ArgumentError);
  try {
    SdkConfiguration::Initialize(std::optional<std::string_view>("  "));
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.ParamName, "filePath");
    EXPECT_NE(std::string(e.what()).find("composed entirely of whitespace"), std::string::npos);
  }
  EXPECT_THROW(SdkConfiguration::Initialize(std::shared_ptr<SdkSettings>()), ArgumentError);
}

TEST_F(Configuration, TheUserInfoOfAnEndpointIsNeverShown) {
  auto settings = std::make_shared<SdkSettings>();
  settings->SetServerBaseEndpoint("http://svc:SECRETPW@127.0.0.1:9/api");
  SdkConfiguration::Initialize(settings);
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Information,
                          "SDK initialized. Endpoint: http://****@127.0.0.1:9/api"));
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Debug,
                          "SDK settings applied. Endpoint: http://****@127.0.0.1:9/api"));
  // Refused endpoints are quoted in their error, masked as well.
  for (const char* refused : {"http://svc:SECRETPW@placeholder.net", "ftp://svc:SECRETPW@h/x",
                              "http://svc:SECRETPW@ bad"}) {
    SCOPED_TRACE(refused);
    auto bad = std::make_shared<SdkSettings>();
    bad->SetServerBaseEndpoint(refused);
    try {
      SdkConfiguration::Initialize(bad);
      ADD_FAILURE() << "accepted";
    } catch (const InvalidOperationError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.find("SECRETPW"), std::string::npos) << message;
      EXPECT_NE(message.find("****@"), std::string::npos) << message;
    }
  }
  EXPECT_FALSE(logger->Contains("SECRETPW"));
}

TEST_F(Configuration, FailedValidationKeepsThePreviousRecord) {
  auto good = std::make_shared<SdkSettings>();
  good->SetServerBaseEndpoint("https://good.quenvira.net/api");
  SdkConfiguration::Initialize(good);
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Information,
                          "SDK initialized. Endpoint: https://good.quenvira.net/api"));
  const auto appliedBefore = logger->Entries().size();
  auto bad = std::make_shared<SdkSettings>();
  bad->SetServerBaseEndpoint("https://placeholder.net");
  EXPECT_THROW(SdkConfiguration::Initialize(bad), InvalidOperationError);
  EXPECT_EQ(SdkConfiguration::Settings(), good);
  EXPECT_EQ(logger->Entries().size(), appliedBefore);
}

TEST_F(Configuration, EmptyEndpointFailsOnlyWhenRead) {
  Write("quenvira.settings.json", R"({"Quenvira":{"ServerBaseEndpoint":""}})");
  EXPECT_EQ(SdkConfiguration::Settings()->ServerBaseEndpoint(), "");
  try {
    SdkConfiguration::ServerBaseEndpoint();
    FAIL();
  } catch (const InvalidOperationError& e) {
    EXPECT_NE(std::string(e.what()).find("Please initialize the SDK before making API calls"),
              std::string::npos);
  }
}

TEST_F(Configuration, TrackingSettingStartsTheTimer) {
  Write("quenvira.settings.json",
        R"({"Quenvira":{"EnableUsageTracking":true,"UsageSyncIntervalMinutes":7}})");
  SdkConfiguration::Settings();
  EXPECT_EQ(FeatureUsageTracker::RunningIntervalForTesting(), std::chrono::minutes(7));
}

TEST_F(Configuration, NegativeIntervalReachesTheInstaller) {
  Write("s.json", R"({"Quenvira":{"EnableUsageTracking":true,"UsageSyncIntervalMinutes":-1}})");
  EXPECT_THROW(
      SdkConfiguration::Initialize(std::optional<std::string_view>((dir / "s.json").string())),
      ArgumentError);
}

TEST(ConfigurationDefaultSearch, FailedApplyMovesToTheNextFile) {
  test::TempDir dir;
  detail::SetBaseFolderForTesting(dir.Path());
  auto logger = std::make_shared<test::RecordingLogger>();
  SdkConfiguration::SetLogger(logger);
  test::WriteFile(dir / "quenvira.settings.json",
                  R"({"Quenvira":{"EnableUsageTracking":true,"UsageSyncIntervalMinutes":-1}})");
  test::WriteFile(dir / "appsettings.json",
                  R"({"Quenvira":{"ServerBaseEndpoint":"https://b.net"}})");
  EXPECT_EQ(SdkConfiguration::Settings()->ServerBaseEndpoint(), "https://b.net");
  EXPECT_TRUE(logger->Contains("Failed to load settings from " +
                               (dir / "quenvira.settings.json").string() + ": "));
  detail::SetBaseFolderForTesting(std::nullopt);
}

}  // namespace
}  // namespace quenvira
