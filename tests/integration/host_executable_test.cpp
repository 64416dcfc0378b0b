#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "temp_dir.h"

#ifndef QUENVIRA_HOST_APP
#error "QUENVIRA_HOST_APP names the host application built for this test"
#endif

namespace quenvira::test {
namespace {

namespace fs = std::filesystem;

// Runs a program and gives what it printed.
std::string RunProgram(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  return output;
}

std::string Today() {
  const std::chrono::year_month_day day{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

// The executable's own folder decides: its settings files and its Logs folder sit beside it.
TEST(HostExecutable, SettingsAndLogsBesideTheExecutable) {
  standin::StandInService service;
  standin::StandInOptions options;
  options.Wallets.push_back(Wallet("HOST-KEY-0001", "42.50"));
  service.Start(options);

  TempDir app;
  const fs::path host(QUENVIRA_HOST_APP);
  const fs::path exe = app.Path() / host.filename();
  fs::copy_file(host, exe);
#if defined(_WIN32)
  // Windows looks for the DLL beside the program first.
  fs::copy_file(host.parent_path() / "quenvira.dll", app / "quenvira.dll");
#endif
  const std::string base = service.BaseUrl().substr(0, service.BaseUrl().size() - 4);  // no /api
  WriteFile(app / "quenvira.settings.json",
            R"({"Quenvira":{"ServerBaseEndpoint":")" + base + R"("}})");
  WriteFile(app / "appsettings.json", R"({"LicensingSecrets":{"ApiKey":"app-secret-key"}})");

  const std::string output = RunProgram("cd / && \"" + exe.string() + "\"");
  EXPECT_NE(output.find(R"({"ok":true,"handle":1})"), std::string::npos) << output;
  EXPECT_NE(output.find(R"("success":true)"), std::string::npos) << output;
  EXPECT_NE(output.find(R"("balance":42.50)"), std::string::npos) << output;
  // Console lines of the configuration, in the documented format.
  EXPECT_TRUE(std::regex_search(
      output, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFORMATION\] Quenvira: )"
                         R"(SDK initialized\. Endpoint: http://127\.0\.0\.1:\d+/api)")))
      << output;

  auto requests = service.RequestsTo("/api/meter/balance");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("X-API-KEY"), "app-secret-key");
  EXPECT_EQ(requests[0].Header("X-License-Key"), "HOST-KEY-0001");

  const fs::path log = app / "Logs" / ("quenvira-" + Today() + ".log");
  ASSERT_TRUE(fs::exists(log));
  const std::string text = ReadFile(log);
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_NE(
      text.find("] [DEBUG      ] Quenvira: MeterManager.GetBalanceAsync: license=HOST...0001\r\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("HOST-KEY-0001"), std::string::npos);  // keys only masked
  EXPECT_EQ(output.find("app-secret-key"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(app.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".quenvira-write-check-"), std::string::npos);
}

// Which file gives what, member by member: the endpoint (and the other settings) come from
// quenvira.settings.json when it exists, and appsettings.json is then not read for them; the API
// key is read from both, appsettings.json winning for a key in both.
TEST(HostExecutable, EachSettingsMemberComesFromItsOwnFileRule) {
  standin::StandInOptions options;
  standin::WalletConfig wallet;
  wallet.LicenseKey = "HOST-KEY-0001";
  wallet.Balance = "1.00";
  options.Wallets.push_back(wallet);
  standin::StandInService first, second;  // the endpoints of quenvira.settings.json, appsettings
  first.Start(options);
  second.Start(options);
  const auto root = [](const standin::StandInService& s) {
    return s.BaseUrl().substr(0, s.BaseUrl().size() - 4);
  };
  const auto file = [](const std::string& endpoint, const std::string& key) {
    std::string text = R"({"Quenvira":{"ServerBaseEndpoint":")" + endpoint + R"("})";
    if (!key.empty()) text += R"(,"LicensingSecrets":{"ApiKey":")" + key + R"("})";
    return text + "}";
  };
  const struct {
    const char* name;
    bool ownFile, appFile;
    bool appHasKey;
    bool reachesFirst;
    const char* apiKey;
  } cases[] = {
      {"quenvira.settings.json alone", true, false, false, true, "own-file-key"},
      {"appsettings.json alone", false, true, true, false, "app-file-key"},
      {"both, a key in each", true, true, true, true, "app-file-key"},
      {"both, a key in quenvira.settings.json only", true, true, false, true, "own-file-key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    first.ClearRequests();
    second.ClearRequests();
    TempDir app;
    const fs::path host(QUENVIRA_HOST_APP);
    const fs::path exe = app.Path() / host.filename();
    fs::copy_file(host, exe);
#if defined(_WIN32)
    fs::copy_file(host.parent_path() / "quenvira.dll", app / "quenvira.dll");
#endif
    if (c.ownFile) WriteFile(app / "quenvira.settings.json", file(root(first), "own-file-key"));
    if (c.appFile)
      WriteFile(app / "appsettings.json",
                file(root(second), c.appHasKey ? "app-file-key" : std::string()));
    const std::string output = RunProgram("cd / && \"" + exe.string() + "\"");
    const auto reached = (c.reachesFirst ? first : second).RequestsTo("/api/meter/balance");
    ASSERT_EQ(reached.size(), 1u) << output;
    EXPECT_TRUE((c.reachesFirst ? second : first).RequestsTo("/api/meter/balance").empty());
    EXPECT_EQ(reached[0].Header("X-API-KEY"), c.apiKey);
  }
}

}  // namespace
}  // namespace quenvira::test
