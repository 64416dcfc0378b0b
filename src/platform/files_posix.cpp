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

void AppendExclusive(const std::filesystem::path& path, std::string_view bytes,
                     std::string_view bomIfEmpty) {
  Fd fd(::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644));
  if (fd.get() < 0)
    throw std::system_error(errno, std::generic_category(), "open " + path.string());
  // Other writers are kept out while we append; one that finds the file held gives up.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    throw std::system_error(errno, std::generic_category(), "lock " + path.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat");
  if (st.st_size == 0 && !bomIfEmpty.empty()) {
    std::string all;
    all.reserve(bomIfEmpty.size() + bytes.size());
    all.append(bomIfEmpty).append(bytes);
    WriteAll(fd.get(), all);
  } else {
    WriteAll(fd.get(), bytes);
  }
}

}  // namespace quenvira::platform
