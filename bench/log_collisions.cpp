// How many lines of the day's log file are lost when several loggers write at once: 4 processes,
// or 4 loggers of one process on 4 threads, 3,000 lines each (the counts can be given).
//   quenvira_log_collisions [writers] [lines]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/sdk_folders.h"
#include "logging/combined_license_logger.h"

namespace {

namespace fs = std::filesystem;
using quenvira::CombinedLicenseLogger;
using quenvira::LicenseLogLevel;

// Builds a logger of its own in each call, so no two writers share an instance. It is destroyed
// when this returns, before a child process exits or a thread is joined.
void WriteLines(const char* who, int lines) {
  CombinedLicenseLogger logger(LicenseLogLevel::Debug, static_cast<LicenseLogLevel>(99));
  for (int i = 0; i < lines; ++i) {
    const std::string text = std::string(who) + " line " + std::to_string(i);
    logger.Log(LicenseLogLevel::Information, std::optional<std::string_view>(text), nullptr);
  }
}

// Sums over every entry of the folder and goes by line breaks alone, so two texts run together on
// one line count as one. The folder must exist, or the iterator throws.
long CountLines(const fs::path& logs) {
  long count = 0;
  for (const auto& entry : fs::directory_iterator(logs)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      ++count;
  }
  return count;
}

void Report(const char* how, int writers, int lines, const fs::path& base) {
  // Widened before the product, so that it is not computed in int. By default 4 x 3,000 = 12,000
  // lines are expected; 11,940 found would mean 60 lost, 0.5%.
  const long expected = static_cast<long>(writers) * lines;
  const long written = CountLines(base / "Logs");
  std::printf("%-9s %d x %d lines: %ld written, %ld lost (%.1f%%)\n", how, writers, lines, written,
              expected - written, 100.0 * static_cast<double>(expected - written) / expected);
  // Without this, the thread run would also count the lines left by the processes.
  fs::remove_all(base / "Logs");
}

}  // namespace

int main(int argc, char** argv) {
  const int writers = argc > 1 ? std::atoi(argv[1]) : 4;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 3000;
  const fs::path base =
      fs::temp_directory_path() / ("quenvira-log-collisions-" + std::to_string(::getpid()));
  fs::create_directories(base);
  // Set before the forks, so that the children inherit the setting.
  quenvira::detail::SetBaseFolderForTesting(base);

  std::vector<pid_t> children;
  for (int i = 0; i < writers; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      WriteLines(("process " + std::to_string(i)).c_str(), lines);
      // Leaves without running exit handlers or flushing stdio buffers copied from the parent.
      std::_Exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children)
    ::waitpid(child, nullptr, 0);
  Report("processes", writers, lines, base);

  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i)
    threads.emplace_back(
        [i, lines] { WriteLines(("thread " + std::to_string(i)).c_str(), lines); });
  for (auto& thread : threads)
    thread.join();
  Report("threads", writers, lines, base);
  fs::remove_all(base);
  return 0;
}
