#include "test_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include "platform/paths.h"
#include "platform/time_zone.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#endif

namespace quenvira::test {

#if defined(_WIN32)

void SetUserDataFolder(const std::filesystem::path& folder) {
  platform::detail::OverrideLocalAppDataFolderForTesting(folder);
}
void SetNoUserDataFolder() {
  platform::detail::OverrideLocalAppDataFolderForTesting(std::nullopt);
}
void SetTempFolder(const std::filesystem::path& folder) {
  platform::detail::OverrideTempFolderForTesting(folder);
}
void RestoreSystemFolders() {
  platform::detail::ClearFolderOverridesForTesting();
}

void UseTimeZone(const char* name) {
  using platform::detail::ZoneRules;
  // Windows rules of the POSIX zones the tests name (biases in minutes west of UTC).
  const std::string zone = name;
  std::optional<ZoneRules> rules;
  if (zone == "Etc/GMT-2" || zone == "XST-2") {
    rules = ZoneRules{.Bias = -120, .DaylightBias = 0, .Standard = {}, .Daylight = {}};
  } else if (zone == "Etc/GMT+5") {
    rules = ZoneRules{.Bias = 300, .DaylightBias = 0, .Standard = {}, .Daylight = {}};
  } else if (zone == "Europe/Berlin") {
    // Summer time from the last Sunday of March, 02:00, to the last Sunday of October, 03:00.
    rules = ZoneRules{.Bias = -60,
                      .DaylightBias = -60,
                      .Standard = {.Month = 10, .Week = 5, .DayOfWeek = 0, .Hour = 3},
                      .Daylight = {.Month = 3, .Week = 5, .DayOfWeek = 0, .Hour = 2}};
  }
  ASSERT_TRUE(rules.has_value()) << "no Windows rules for the zone " << zone;
  platform::detail::SetTimeZoneForTesting(rules);
}
void RestoreTimeZone() {
  platform::detail::SetTimeZoneForTesting(std::nullopt);
}

WriterHold::WriterHold(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  held_ = file != INVALID_HANDLE_VALUE;
  handle_ = reinterpret_cast<long long>(file);
}
WriterHold::~WriterHold() {
  Release();
}
void WriterHold::Release() {
  if (held_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  held_ = false;
}

#else

namespace {
struct SavedEnvironment {
  std::optional<std::string> xdg, home, tmpdir;
  bool saved = false;
};
SavedEnvironment& Saved() {
  static SavedEnvironment saved;
  return saved;
}
std::optional<std::string> Get(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}
void Put(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}
void SaveOnce() {
  auto& saved = Saved();
  if (saved.saved) return;
  saved = {Get("XDG_DATA_HOME"), Get("HOME"), Get("TMPDIR"), true};
}
std::optional<std::string> savedZone;
bool zoneSaved = false;
}  // namespace

void SetUserDataFolder(const std::filesystem::path& folder) {
  SaveOnce();
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
}
void SetNoUserDataFolder() {
  SaveOnce();
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
}
void SetTempFolder(const std::filesystem::path& folder) {
  SaveOnce();
  ::setenv("TMPDIR", folder.c_str(), 1);
}
void RestoreSystemFolders() {
  auto& saved = Saved();
  if (!saved.saved) return;
  Put("XDG_DATA_HOME", saved.xdg);
  Put("HOME", saved.home);
  Put("TMPDIR", saved.tmpdir);
  saved.saved = false;
}

void UseTimeZone(const char* name) {
  if (!zoneSaved) {
    savedZone = Get("TZ");
    zoneSaved = true;
  }
  ::setenv("TZ", name, 1);
  ::tzset();
}
void RestoreTimeZone() {
  if (!zoneSaved) return;
  Put("TZ", savedZone);
  zoneSaved = false;
  ::tzset();
}

WriterHold::WriterHold(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  held_ = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  handle_ = fd;
}
WriterHold::~WriterHold() {
  Release();
}
void WriterHold::Release() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  held_ = false;
}

#endif

}  // namespace quenvira::test
