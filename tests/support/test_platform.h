#pragma once

#include <filesystem>

// What tests change of the system around the library, the same way on every system: POSIX takes
// these from the environment, Windows from the system itself (tests use the library's overrides).

namespace quenvira::test {

// The per-user local application-data folder the library sees.
void SetUserDataFolder(const std::filesystem::path& folder);
// The system names no such folder (no XDG_DATA_HOME nor HOME on POSIX).
void SetNoUserDataFolder();
// The temporary folder the library sees.
void SetTempFolder(const std::filesystem::path& folder);
// Gives the system back its own folders.
void RestoreSystemFolders();

// The local time zone by its POSIX name; on Windows only the zones the tests use are known.
void UseTimeZone(const char* name);
void RestoreTimeZone();

// Holds `path` open for writing as another writer would (flock on POSIX, an unshared writing
// handle on Windows) until destroyed.
class WriterHold {
 public:
  explicit WriterHold(const std::filesystem::path& path);
  ~WriterHold();
  WriterHold(const WriterHold&) = delete;
  WriterHold& operator=(const WriterHold&) = delete;
  bool Held() const { return held_; }
  // Lets the file go before the end of the hold's life.
  void Release();

 private:
  bool held_ = false;
  long long handle_ = -1;
};

}  // namespace quenvira::test
