#include "platform/console.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quenvira::platform {
namespace {

// Blocks SIGPIPE on this thread for its lifetime. A SIGPIPE raised meanwhile by our own write is
// consumed before the old mask returns, so it is never delivered; one that was already pending
// is left alone.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    if (!blocked_) return;
    if (raised_ && !wasPending_) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{};
        while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  void NoteBrokenPipe() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool blocked_ = false;
  bool wasPending_ = false;
  bool raised_ = false;
};

}  // namespace

void WriteStandardOutputLine(std::string_view line) {
  int error = 0;
  {
    SigpipeBlock block;
    // One write carries the whole line; a short write (a large line into a pipe) continues
    // with the rest rather than losing it.
    while (!line.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        error = errno;
        if (error == EPIPE) block.NoteBrokenPipe();
        break;
      }
      line.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (error == 0 || error == EPIPE || error == EBADF) return;
  throw std::system_error(error, std::generic_category(), "write to standard output");
}

}  // namespace quenvira::platform
