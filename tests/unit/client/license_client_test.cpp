#include <gtest/gtest.h>

#include "client/license_client.h"
#include "client/sdk_configuration.h"
#include "client/sdk_folders.h"
#include "core/errors.h"
#include "logging/null_license_logger.h"
#include "recording_logger.h"
#include "temp_dir.h"
#include "transport/api_key_holder.h"

namespace quenvira {
namespace {

TEST(ResolveServerEndpoint, Table) {
  struct Case {
    std::optional<std::string> preferred, current;
    std::string expected;
  };
  const std::string def = detail::DefaultServiceAddress();
  const Case cases[] = {
      {"  https://a.net/  ", "https://ignored.net", "https://a.net/api"},
      {"https://a.net/API", std::nullopt, "https://a.net/API"},
      {"https://a.net/api/v2", std::nullopt, "https://a.net/api/v2/api"},
      {"   ", " https://cur.net ", "https://cur.net/api"},
      {std::nullopt, std::nullopt, def},
      {std::nullopt, "", def},
      {std::nullopt, "https://cur.net/api//", "https://cur.net/api"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(LicenseClient::ResolveServerEndpoint(c.preferred, c.current), c.expected);
  }
}

class ApiKeyFiles : public ::testing::Test {
 protected:
  void SetUp() override { detail::SetBaseFolderForTesting(dir.Path()); }
  void TearDown() override { detail::SetBaseFolderForTesting(std::nullopt); }
  void Write(const std::string& name, const std::string& text) {
    test::WriteFile(dir / name, text);
  }
  test::TempDir dir;
};

TEST_F(ApiKeyFiles, PrecedenceAcrossSectionsAndFiles) {
  struct Case {
    const char* name;
    std::string settingsFile, appFile;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no files", "", "", std::nullopt},
      {"secrets before settings",
       R"({"LicensingSettings":{"ApiKey":"s"},"LicensingSecrets":{"ApiKey":"x"}})", "", "x"},
      {"blank secrets fall to settings",
       R"({"LicensingSecrets":{"ApiKey":"  "},"LicensingSettings":{"ApiKey":"s"}})", "", "s"},
      {"appsettings wins per key", R"({"LicensingSecrets":{"ApiKey":"one"}})",
       R"({"LicensingSecrets":{"ApiKey":"two"}})", "two"},
      {"secrets in either file beat settings", R"({"LicensingSecrets":{"ApiKey":"one"}})",
       R"({"LicensingSettings":{"ApiKey":"two"}})", "one"},
      {"keys in any case, comments allowed",
       "{ // the key\n \"licensingsecrets\": {\"APIKEY\": \" k \",}, }", "", " k "},
      {"a duplicate key invalidates", R"({"LicensingSecrets":{"ApiKey":"a","apikey":"b"}})", "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "quenvira.settings.json");
    std::filesystem::remove(dir / "appsettings.json");
    if (!c.settingsFile.empty()) Write("quenvira.settings.json", c.settingsFile);
    if (!c.appFile.empty()) Write("appsettings.json", c.appFile);
    EXPECT_EQ(LicenseClient::TryReadDefaultSettingsFile(), c.expected);
  }
}

TEST_F(ApiKeyFiles, ConfigurationInstallsKeyAndEndpointForEveryone) {
  Write(
      "quenvira.settings.json",
      R"({"LicensingSecrets":{"ApiKey":"file-key"},"Quenvira":{"ServerBaseEndpoint":"https://f.net"}})");
  auto options = std::make_shared<LicenseClientOptions>();
  options->LicenseKey = "CUST-1";
  options->Logger = NullLicenseLogger::Instance();
  auto client = std::make_shared<LicenseClient>(options);
  client->ConfigureSdk();
  EXPECT_TRUE(client->IsConfigured());
  EXPECT_EQ(client->ApiKey(), "file-key");
  EXPECT_EQ(detail::ApiKeyHolder::Get(), "file-key");
  EXPECT_EQ(SdkConfiguration::Settings()->ServerBaseEndpoint(), "https://f.net/api");

  auto second = std::make_shared<LicenseClientOptions>();
  second->LicenseKey = "CUST-2";
  second->ApiKey = "  own-key ";
  second->ServerEndpoint = "http://127.0.0.1:9/";
  second->Logger = NullLicenseLogger::Instance();
  LicenseClient other(second);
  other.ConfigureSdk();
  EXPECT_EQ(detail::ApiKeyHolder::Get(), "own-key");
  EXPECT_EQ(SdkConfiguration::Settings()->ServerBaseEndpoint(), "http://127.0.0.1:9/api");
}

TEST_F(ApiKeyFiles, ACommentStillYieldsTheKeyWhileTheStrictReaderRejectsTheSection) {
  auto logger = std::make_shared<test::RecordingLogger>();
  SdkConfiguration::SetLogger(logger);
  Write("quenvira.settings.json",
        "{\n // comment\n \"LicensingSecrets\": {\"ApiKey\": \"k1\"},\n"
        " \"Quenvira\": {\"ServerBaseEndpoint\": \"https://c.net\"}\n}");
  EXPECT_EQ(LicenseClient::TryReadDefaultSettingsFile(), "k1");
  EXPECT_EQ(SdkConfiguration::Settings()->ServerBaseEndpoint(), detail::DefaultServiceAddress());
  EXPECT_TRUE(logger->Has(LicenseLogLevel::Error, "Failed to load settings from file"));
}

TEST_F(ApiKeyFiles, AFailedValidationLeavesTheClientUnconfigured) {
  auto options = std::make_shared<LicenseClientOptions>();
  options->LicenseKey = "CUST-1";
  options->ServerEndpoint = "ftp://files.net";
  options->Logger = NullLicenseLogger::Instance();
  LicenseClient client(options);
  EXPECT_THROW(client.ConfigureSdk(), InvalidOperationError);
  EXPECT_FALSE(client.IsConfigured());
}

TEST_F(ApiKeyFiles, AnEmptyAccountKeyConfiguresNothing) {
  auto logger = std::make_shared<test::RecordingLogger>();
  SdkConfiguration::SetLogger(logger);
  auto options = std::make_shared<LicenseClientOptions>();
  options->LicenseKey = "   ";
  options->Logger = NullLicenseLogger::Instance();
  auto client = std::make_shared<LicenseClient>(options);
  auto result = client->GetBalance();
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, "InvalidLicense");
  EXPECT_EQ(result.Message, "A license key is required to read the meter balance.");
  auto report = client->ReportUsageAsync({}).get();
  EXPECT_EQ(report.Message, "A license key is required to report usage.");
  EXPECT_FALSE(client->IsConfigured());
  EXPECT_TRUE(logger->Entries().empty());  // no settings were read
}

// The last configuration serves every client; one that replaces another client's endpoint or API
// key says so once, naming both origins and neither key nor user-info.
TEST_F(ApiKeyFiles, ReplacingAnotherClientsConfigurationWarnsOnce) {
  struct Case {
    const char* Name;
    const char *FirstEndpoint, *FirstKey, *SecondEndpoint, *SecondKey;
    const char* Expected;  // none: no Warning
  };
  const Case cases[] = {
      {"another endpoint", "https://a.example/", "KEY-ONE-SECRET", "https://user:PW@b.example:8443",
       "KEY-ONE-SECRET",
       "This client's configuration replaces another client's service endpoint: requests of every "
       "client in this process now go to https://b.example:8443 (before: https://a.example:443) "
       "with this client's API key."},
      {"another key", "https://a.example", "KEY-ONE-SECRET", "https://a.example/", "KEY-TWO-SECRET",
       "This client's configuration replaces another client's API key: requests of every client in "
       "this process now go to https://a.example:443 (before: https://a.example:443) with this "
       "client's API key."},
      {"both", "https://a.example", "KEY-ONE-SECRET", "http://127.0.0.1:9", "KEY-TWO-SECRET",
       "This client's configuration replaces another client's service endpoint and API key: "
       "requests of every client in this process now go to http://127.0.0.1:9 (before: "
       "https://a.example:443) with this client's API key."},
      {"the same", "https://a.example", "KEY-ONE-SECRET", "https://a.example/", "KEY-ONE-SECRET",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    detail::ApiKeyHolder::ResetForTesting();
    auto configure = [](const char* endpoint, const char* key, LoggerPtr logger) {
      auto options = std::make_shared<LicenseClientOptions>();
      options->LicenseKey = "CUST-1";
      options->ServerEndpoint = endpoint;
      options->ApiKey = key;
      options->Logger = std::move(logger);
      auto client = std::make_shared<LicenseClient>(options);
      client->ConfigureSdk();
      return client;
    };
    auto firstLog = std::make_shared<test::RecordingLogger>();
    auto secondLog = std::make_shared<test::RecordingLogger>();
    auto first = configure(c.FirstEndpoint, c.FirstKey, firstLog);
    auto second = configure(c.SecondEndpoint, c.SecondKey, secondLog);
    second->ConfigureSdk();  // the same client again: nothing more
    std::vector<std::string> warnings;
    for (const auto& entry : secondLog->Entries())
      if (entry.Level == LicenseLogLevel::Warning &&
          entry.Message.find("replaces") != std::string::npos)
        warnings.push_back(entry.Message);
    if (c.Expected) {
      EXPECT_EQ(warnings, std::vector<std::string>{c.Expected});
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    for (const auto& entry : secondLog->Entries()) {
      EXPECT_EQ(entry.Message.find("SECRET"), std::string::npos) << entry.Message;
      EXPECT_EQ(entry.Message.find("PW"), std::string::npos) << entry.Message;
    }
    EXPECT_TRUE(firstLog->Entries().empty());
    // The rule of the direct calls stays: the last configuration serves every client.
    EXPECT_EQ(detail::ApiKeyHolder::Get(), c.SecondKey);
  }
  detail::ApiKeyHolder::ResetForTesting();
}

TEST(LicenseClientConstruction, MissingOptionsAndDoubleDispose) {
  EXPECT_THROW(LicenseClient(nullptr), ArgumentError);
  auto options = std::make_shared<LicenseClientOptions>();
  options->Logger = NullLicenseLogger::Instance();
  auto client = std::make_shared<LicenseClient>(options);
  client->Dispose();
  client->Dispose();
  client->DisposeAsync().get();
  EXPECT_EQ(client->Logger(), options->Logger);
}

TEST(LicenseClientConstruction, PlainHttpToAnotherMachineWarnsOnceAtCreation) {
  struct Case {
    std::optional<std::string> endpoint;
    std::string warningNames;  // the origin the warning names; empty: no warning
  } cases[] = {
      {"http://service.example/api", "http://service.example:80"},
      {"  HTTP://10.0.0.7:8080/  ", "http://10.0.0.7:8080"},
      {"http://user:secret@service.example/", "http://service.example:80"},
      {"https://service.example/api", ""},
      {"http://127.0.0.1:5000/api", ""},
      {"http://localhost/api", ""},
      {"http://[::1]:9/", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint.value_or("(none)"));
    auto logger = std::make_shared<test::RecordingLogger>();
    auto options = std::make_shared<LicenseClientOptions>();
    options->Logger = logger;
    options->ServerEndpoint = c.endpoint;
    LicenseClient client(options);
    const auto entries = logger->Entries();
    if (c.warningNames.empty()) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Level, LicenseLogLevel::Warning);
    EXPECT_EQ(entries[0].Message,
              "The service endpoint " + c.warningNames +
                  " is plain http:// to another machine: the API key and the license key would "
                  "travel unencrypted. Use https://.");
  }
}

}  // namespace
}  // namespace quenvira
