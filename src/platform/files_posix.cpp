#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace quenvira::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

ProbeOutcome CreateAndDeleteExclusive(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    switch (errno) {
      case EEXIST:
      case ENOENT:
      case ENOTDIR:
      case EACCES:
      case EPERM:
      case EROFS:
      case ENAMETOOLONG:
      case ELOOP:
      case EINVAL:
      case ENOSPC:
      case EDQUOT:
      case EISDIR:
        return ProbeOutcome::Refused;
      default:
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
  }
  // Delete-on-close: the name goes first, then the descriptor.
  ::unlink(path.c_str());
  ::close(fd);
  return ProbeOutcome::Created;
}

AppendOutcome AppendExclusive(const std::filesystem::path& path, std::string_view bytes,
                              std::string_view bomIfEmpty) {
  // No link followed, and no wait on a FIFO someone put there: it is refused below.
  Fd fd(::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
               S_IRUSR | S_IWUSR));
  if (fd.get() < 0)
    throw std::system_error(errno, std::generic_category(), "open " + path.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat");
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    throw std::system_error(EPERM, std::generic_category(),
                            "not a file of this user: " + path.string());
  // Other writers are kept out while we append; one that finds the file held does not wait.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return AppendOutcome::Held;
    throw std::system_error(errno, std::generic_category(), "lock " + path.string());
  }
  if (::fstat(fd.get(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat");
  std::string all;
  if (st.st_size == 0 && !bomIfEmpty.empty()) {
    all.reserve(bomIfEmpty.size() + bytes.size());
    all.append(bomIfEmpty).append(bytes);
    bytes = all;
  }
  try {
    WriteAll(fd.get(), bytes);
  } catch (...) {
    // A torn line would run into the next one: cut the file back to what it held.
    if (::ftruncate(fd.get(), st.st_size) != 0) {
      // Nothing more can be done; the caller loses the message either way.
    }
    throw;
  }
  return AppendOutcome::Appended;
}

}  // namespace quenvira::platform
