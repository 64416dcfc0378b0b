/*
 * Starts a program with its standard output redirected into a pipe, collects that output as text
 * and reports how the program ended. The constructor launches, ReadAll drains the pipe until no
 * writer is left, and Wait blocks for the exit and marks the process as reaped. Call ReadAll
 * before Wait when the output may exceed the pipe's capacity, or the program blocks on writing
 * while the caller blocks on its exit. An object destroyed before Wait kills its program and reaps
 * it, so no child outlives its owner.
 */
#pragma once

// A program run with its standard output on a pipe and some environment variables set: fork and
// exec on POSIX, CreateProcessW on Windows, behind the same class.

#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quenvira::test {

#if defined(_WIN32)

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    // Makes both pipe ends inheritable, which the child needs for the write end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    // A large pipe: a host that is not read at once does not stall on its output.
    if (!CreatePipe(&out_, &write, &inherit, 1 << 20)) return;
    // The read end stays private to this process; only the write end should pass to the child.
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command;
    for (const auto& arg : args)
      command += (command.empty() ? L"\"" : L" \"") + Wide(arg) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring block = EnvironmentBlock(environment);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the mutable buffer. Handle inheritance
    // must be on for the redirected output to reach the child.
    if (CreateProcessW(Program(args.at(0)).c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    // Closed whether or not the start succeeded: while this copy is open, ReadFile in ReadAll
    // would never report the end of the output.
    CloseHandle(write);
  }
  ~ChildProcess() {
    if (process_ && !reaped_) {
      Kill();
      Wait();
    }
    if (process_) CloseHandle(process_);
    if (out_) CloseHandle(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  // Wait then returns 137, whereas the POSIX class returns -1 for a killed program.
  void Kill() { TerminateProcess(process_, 137); }
  std::string ReadAll() {
    std::string text;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(out_, buffer, sizeof buffer, &n, nullptr) && n > 0)
      text.append(buffer, n);
    return text;
  }
  int Wait() {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    reaped_ = true;
    return static_cast<int>(code);
  }

 private:
  static std::wstring Wide(const std::string& text) {
    // UTF-16 never needs more units than UTF-8 has bytes, so the byte count is room enough; a
    // two-byte letter fills one unit and the resize drops the rest.
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
  }
  // Build paths are Unix paths; Wine shows the Unix root as drive Z:.
  static std::wstring Program(const std::string& path) {
    return Wide(path.starts_with('/') ? "Z:" + path : path);
  }
  // This process's environment with the given variables set.
  static std::wstring EnvironmentBlock(
      const std::vector<std::pair<std::string, std::string>>& environment) {
    // Each entry ends in a NUL and one more NUL ends the block, so A set to 1 adds A=1 and a NUL.
    // Comparing with the equals sign included keeps PATH from replacing PATHEXT.
    std::wstring block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
      for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
        const std::wstring line = entry;
        bool replaced = false;
        for (const auto& [name, value] : environment)
          replaced = replaced || line.starts_with(Wide(name) + L"=");
        if (!replaced) block += line + L'\0';
      }
      FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : environment)
      block += Wide(name) + L"=" + Wide(value) + L'\0';
    return block + L'\0';
  }

  HANDLE process_ = nullptr;
  HANDLE out_ = nullptr;
  bool reaped_ = false;
};

#else

// Started only tells that the fork worked. A program that cannot be executed shows up as exit
// status 127 from Wait.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      // Set in the child after the fork, so the parent's own environment stays as it was.
      for (const auto& [name, value] : environment)
        ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, the read returns 0 once the child's side is closed too.
    out_ = fds[0];
  }
  ~ChildProcess() {
    // After Wait the system may give the pid to another process, so a reaped pid must not be
    // signalled.
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Kill() { ::kill(pid_, SIGKILL); }
  // Everything the program printed until it closed its output.
  std::string ReadAll() {
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      // A signal can interrupt the read before any data arrives; that is not the end of the
      // output.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  // The exit status, -1 when the program did not exit normally.
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

#endif

}  // namespace quenvira::test
