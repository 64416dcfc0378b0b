#include <gtest/gtest.h>

#include "client/sdk_settings.h"
#include "core/errors.h"

namespace quenvira {
namespace {

std::string ValidationMessage(const std::string& endpoint) {
  SdkSettings settings;
  settings.SetServerBaseEndpoint(endpoint);
  try {
    SdkSettings::Validate(settings);
  } catch (const InvalidOperationError& e) {
    return e.what();
  }
  return "";
}

TEST(SdkSettings, ValidationRulesInOrder) {
  struct Case {
    std::string endpoint;
    std::string messageStart;  // "" means valid
  };
  const Case cases[] = {
      {"https://billing.quenvira.net/api", ""},
      {"HTTPS://billing.quenvira.net/api", ""},
      {"http://127.0.0.1:8080/api", ""},
      {"http://[::1]:8080/api", ""},
      {"", "SDK Error: ServerBaseEndpoint is not configured."},
      {"   ", "SDK Error: ServerBaseEndpoint is not configured."},
      {"https://your-api-url/api", "SDK Error: ServerBaseEndpoint contains a placeholder value."},
      {"https://host/placeholder/api",
       "SDK Error: ServerBaseEndpoint contains a placeholder value."},
      {"https://api.example.com", "SDK Error: ServerBaseEndpoint contains a placeholder value."},
      {"api.quenvira.net/api", "SDK Error: ServerBaseEndpoint is not a valid URL."},
      {"https:///api", "SDK Error: ServerBaseEndpoint is not a valid URL."},
      {"https://host:12ab/api", "SDK Error: ServerBaseEndpoint is not a valid URL."},
      {"ftp://files.quenvira.net/api", "SDK Error: ServerBaseEndpoint must use http or https."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    auto message = ValidationMessage(c.endpoint);
    if (c.messageStart.empty())
      EXPECT_EQ(message, "");
    else
      EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
  }
}

TEST(SdkSettings, MessagesAreTheFixedTexts) {
  EXPECT_EQ(
      ValidationMessage(""),
      "SDK Error: ServerBaseEndpoint is not configured.\n\nPlease initialize the SDK with your "
      "API URL:\n\nvar settings = new SdkSettings\n{\n    ServerBaseEndpoint = "
      "\"https://localhost:5001/api\"\n};\nSdkConfiguration.Initialize(settings);");
  EXPECT_EQ(ValidationMessage("ftp://x"),
            "SDK Error: ServerBaseEndpoint must use http or https.\n\nCurrent value: 'ftp://x'");
  EXPECT_EQ(
      ValidationMessage("nohost"),
      "SDK Error: ServerBaseEndpoint is not a valid URL.\n\nCurrent value: 'nohost'\n\nPlease "
      "provide a valid absolute URL:\nServerBaseEndpoint = \"https://localhost:5001/api\"");
  EXPECT_EQ(ValidationMessage("https://your-api-url"),
            "SDK Error: ServerBaseEndpoint contains a placeholder value.\n\nCurrent value: "
            "'https://your-api-url'\n\nPlease set it to your actual API URL:\nServerBaseEndpoint = "
            "\"https://localhost:5001/api\"");
}

TEST(SdkSettings, EndpointLosesTrailingSlashesAndNoneIsEmpty) {
  SdkSettings settings;
  EXPECT_EQ(settings.ServerBaseEndpoint(), detail::DefaultServiceAddress());
  settings.SetServerBaseEndpoint("https://a.b/api///");
  EXPECT_EQ(settings.ServerBaseEndpoint(), "https://a.b/api");
  settings.SetServerBaseEndpoint(std::nullopt);
  EXPECT_EQ(settings.ServerBaseEndpoint(), "");
}

TEST(SdkSettings, DefaultAddressPassesValidation) {
  SdkSettings settings;
  EXPECT_NO_THROW(SdkSettings::Validate(settings));
  EXPECT_TRUE(settings.ServerBaseEndpoint().ends_with("/api"));
}

}  // namespace
}  // namespace quenvira
