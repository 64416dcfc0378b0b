#include "logging/console_license_logger.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "core/date_time.h"
#include "logging/log_line.h"
#include "platform/console.h"

namespace quenvira {
namespace {

#if defined(_WIN32)
// Points the standard output handle at the file behind descriptor `target` (none for -1) for its
// lifetime, then puts the real one back.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(int target) {
    std::fflush(stdout);
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE,
                 target >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(target)) : nullptr);
  }
  explicit StdoutRedirect(HANDLE target) {
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, target);
  }
  ~StdoutRedirect() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

 private:
  HANDLE saved_ = nullptr;
};
#else
// Points fd 1 at `target` for its lifetime, then puts the real standard output back.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(int target) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (target >= 0)
      ::dup2(target, STDOUT_FILENO);
    else
      ::close(STDOUT_FILENO);
  }
  ~StdoutRedirect() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

 private:
  int saved_ = -1;
};
#endif

// Runs `action` with standard output going to a temporary file and returns what was written.
template <typename Action>
std::string CaptureStdout(Action action) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  {
    StdoutRedirect redirect(::fileno(file));
    action();
  }
  std::string text;
  std::rewind(file);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, n);
  std::fclose(file);
  return text;
}

const std::string TimePattern = R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] )";
// The system's line end, matched literally.
const std::string Eol(platform::kConsoleLineEnd);

TEST(ConsoleLoggerTest, WritesOneLineWithUtcTimeLevelAndMessage) {
  ConsoleLicenseLogger logger;
  const std::string before = FormatLogTime(DateTime::UtcNow());
  const std::string out = CaptureStdout([&] {
    logger.Log(LicenseLogLevel::Warning, "Settings file not found: {0}, using defaults",
               {"C:\\app\\x.json"});
  });
  const std::string after = FormatLogTime(DateTime::UtcNow());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      out, match,
      std::regex(TimePattern +
                 R"(\[WARNING    \] Quenvira: Settings file not found: C:\\app\\x\.json, )"
                 R"(using defaults)" +
                 Eol)))
      << out;
  // Fixed-width text: comparing it as text compares the times, and shows the clock is UTC.
  EXPECT_LE(before, match[1].str());
  EXPECT_GE(after, match[1].str());
}

TEST(ConsoleLoggerTest, LevelsBelowTheMinimumWriteNothing) {
  ConsoleLicenseLogger logger;  // Information
  const std::string out = CaptureStdout([&] {
    logger.Log(LicenseLogLevel::Debug, "debug {0}", {"visible"});
    logger.Log(LicenseLogLevel::Trace, "trace { malformed", {"visible"});
    logger.Log(LicenseLogLevel::Debug, std::optional<std::string_view>("debug"), nullptr);
    logger.Log(static_cast<LicenseLogLevel>(-1), std::optional<std::string_view>("minus"), nullptr);
  });
  EXPECT_EQ(out, "");

  const std::string passed = CaptureStdout([&] {
    logger.Log(LicenseLogLevel::Information, "info {0}", {1});
    logger.Log(static_cast<LicenseLogLevel>(7), std::nullopt, nullptr);
    ConsoleLicenseLogger(LicenseLogLevel::Trace).Log(LicenseLogLevel::Trace, "trace", {});
  });
  EXPECT_TRUE(std::regex_match(
      passed, std::regex(TimePattern + R"(\[INFORMATION\] Quenvira: info 1)" + Eol + TimePattern +
                         R"(\[7          \] Quenvira: )" + Eol + TimePattern +
                         R"(\[TRACE      \] Quenvira: trace)" + Eol)))
      << passed;
}

TEST(ConsoleLoggerTest, FailureLineFollowsWithTheSameTime) {
  ConsoleLicenseLogger logger;
  const std::string out = CaptureStdout([&] {
    LicenseLoggerExtensions::LogError(logger, std::runtime_error("boom"), "Upload failed");
  });
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      out, match,
      std::regex(TimePattern + R"(\[ERROR      \] Quenvira: Upload failed)" + Eol + TimePattern +
                 R"(\[ERROR      \] Exception: std::runtime_error: boom)" + Eol)))
      << out;
  EXPECT_EQ(match[1].str(), match[2].str());
}

TEST(ConsoleLoggerTest, LogLinesUseTheLineEndGiven) {
  const DateTime time = *DateTime::FromParts(2024, 5, 1, 13, 45, 7, 1'239'999, DateTimeKind::Utc);
  const std::invalid_argument failure("bad");
  const auto lines =
      detail::BuildLogLines(time, LicenseLogLevel::Critical, "down", &failure, "\r\n");
  EXPECT_EQ(lines.MessageLine, "[2024-05-01 13:45:07.123] [CRITICAL   ] Quenvira: down\r\n");
  EXPECT_EQ(lines.FailureLine,
            "[2024-05-01 13:45:07.123] [CRITICAL   ] Exception: std::invalid_argument: bad\r\n");
  EXPECT_FALSE(detail::BuildLogLines(time, LicenseLogLevel::Debug, std::nullopt, nullptr, "\n")
                   .FailureLine.has_value());
}

// Every console and file line goes through BuildLogLines: a URL's password is masked there,
// whatever logged it, in the message and in the failure's description alike.
TEST(ConsoleLoggerTest, NoLineShowsTheUserInfoOfAUrl) {
  const DateTime time = *DateTime::FromParts(2024, 5, 1, 13, 45, 7, 0, DateTimeKind::Utc);
  const std::runtime_error failure("Could not reach http://svc:SECRETPW@10.0.0.1:8/api/x");
  const auto lines =
      detail::BuildLogLines(time, LicenseLogLevel::Error,
                            "Endpoint: https://svc:SECRETPW@svc.example/api", &failure, "\n");
  EXPECT_EQ(
      lines.MessageLine,
      "[2024-05-01 13:45:07.000] [ERROR      ] Quenvira: Endpoint: https://****@svc.example/api\n");
  EXPECT_EQ(lines.FailureLine,
            "[2024-05-01 13:45:07.000] [ERROR      ] Exception: "
            "std::runtime_error: Could not reach http://****@10.0.0.1:8/api/x\n");
}

#if !defined(_WIN32)
bool SigpipePendingOrBlocked() {
  sigset_t set;
  sigemptyset(&set);
  sigpending(&set);
  if (sigismember(&set, SIGPIPE)) return true;
  sigemptyset(&set);
  pthread_sigmask(SIG_SETMASK, nullptr, &set);
  return sigismember(&set, SIGPIPE);
}

TEST(ConsoleLoggerTest, ClosedReaderLosesTheLineWithoutSignalOrError) {
  // SIGPIPE at its default action would end this process if the write raised it.
  ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  {
    StdoutRedirect redirect(fds[1]);
    ConsoleLicenseLogger logger;
    EXPECT_NO_THROW(logger.Log(LicenseLogLevel::Error, "lost {0}", {1}));
    EXPECT_NO_THROW(
        LicenseLoggerExtensions::LogError(logger, std::runtime_error("boom"), "lost too"));
  }
  ::close(fds[1]);
  EXPECT_FALSE(SigpipePendingOrBlocked());
}

TEST(ConsoleLoggerTest, ClosedReaderKeepsTheCallersSignalMask) {
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t original;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeSet, &original), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  {
    StdoutRedirect redirect(fds[1]);
    EXPECT_NO_THROW(ConsoleLicenseLogger().Log(LicenseLogLevel::Error, "lost", {}));
  }
  ::close(fds[1]);
  sigset_t now;
  sigemptyset(&now);
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_TRUE(sigismember(&now, SIGPIPE));  // still blocked, as the caller had it
  sigemptyset(&now);
  sigpending(&now);
  EXPECT_FALSE(sigismember(&now, SIGPIPE));  // and our own signal was consumed
  pthread_sigmask(SIG_SETMASK, &original, nullptr);
}

TEST(ConsoleLoggerTest, MissingStandardOutputLosesTheLine) {
  StdoutRedirect redirect(-1);
  EXPECT_NO_THROW(ConsoleLicenseLogger().Log(LicenseLogLevel::Critical, "nowhere", {}));
}

TEST(ConsoleLoggerTest, OtherWriteFailuresReachTheCaller) {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  {
    StdoutRedirect redirect(full);
    EXPECT_THROW(ConsoleLicenseLogger().Log(LicenseLogLevel::Error, "disk full", {}),
                 std::system_error);
  }
  ::close(full);
  EXPECT_FALSE(SigpipePendingOrBlocked());
}

#else

TEST(ConsoleLoggerTest, ClosedReaderOrMissingHandleLosesTheLineWithoutError) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  CloseHandle(read);
  {
    StdoutRedirect redirect(write);
    EXPECT_NO_THROW(ConsoleLicenseLogger().Log(LicenseLogLevel::Error, "lost {0}", {1}));
  }
  CloseHandle(write);
  {
    StdoutRedirect redirect(INVALID_HANDLE_VALUE);
    EXPECT_NO_THROW(ConsoleLicenseLogger().Log(LicenseLogLevel::Error, "lost", {}));
  }
}

// Redirected output gets the UTF-8 bytes; a console gets the same text through its own
// wide-character output, read back here from the console's screen.
TEST(ConsoleLoggerTest, NonAsciiTextReachesFileAndConsoleIntact) {
  const std::string word =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE6\x97\xA5";  // "Größe 日" in UTF-8
  const std::string out =
      CaptureStdout([&] { ConsoleLicenseLogger().Log(LicenseLogLevel::Warning, "{0}", {word}); });
  EXPECT_TRUE(out.ends_with("Quenvira: " + word + "\r\n")) << out;

  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console available";
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!GetConsoleScreenBufferInfo(console, &before)) {
    CloseHandle(console);
    FreeConsole();
    GTEST_SKIP() << "this system's console cannot be read back (Wine without a display)";
  }
  {
    StdoutRedirect redirect(console);
    ConsoleLicenseLogger().Log(LicenseLogLevel::Warning, "{0}", {word});
  }
  wchar_t screen[128] = {};
  DWORD read = 0;
  const COORD start{0, before.dwCursorPosition.Y};
  ASSERT_TRUE(ReadConsoleOutputCharacterW(console, screen, 127, start, &read));
  const std::wstring line(screen, read);
  EXPECT_NE(line.find(L"Quenvira: Gr\u00f6\u00dfe \u65e5"), std::wstring::npos);
  CloseHandle(console);
  FreeConsole();
}

#endif

}  // namespace
}  // namespace quenvira
