#include "platform/spool_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quenvira::platform {
namespace {

[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // Closing the last descriptor of the open file releases the flock.
  ~PosixFileLock() override { ::close(fd_); }

 private:
  int fd_;
};

// An existing component must be a real folder of this user; anything else ends the walk.
void CheckOwnFolder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    Fail(errno, "cannot inspect the folder " + folder.string());
  if (!S_ISDIR(st.st_mode)) Fail(ENOTDIR, "not a folder (or a link): " + folder.string());
  if (st.st_uid != ::geteuid())
    Fail(EPERM, "the folder belongs to another user: " + folder.string());
}

}  // namespace

std::filesystem::path CreatePrivateFolderBelow(const std::filesystem::path& root,
                                               const std::filesystem::path& relative) {
  std::filesystem::path current = root;
  for (const auto& part : relative) {
    current /= part;
    if (::mkdir(current.c_str(), S_IRWXU) != 0 && errno != EEXIST)
      Fail(errno, "cannot create the folder " + current.string());
    CheckOwnFolder(current);
  }
  return current;
}

bool IsFolder(const std::filesystem::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteNewFileFlushed(const std::filesystem::path& temp, std::string_view bytes) {
  Descriptor fd(::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                       S_IRUSR | S_IWUSR));
  if (fd.get() < 0) Fail(errno, "cannot create " + temp.string());
  try {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno, "cannot write " + temp.string());
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd.get()) != 0) Fail(errno, "cannot flush " + temp.string());
    if (::close(fd.release()) != 0) Fail(errno, "cannot close " + temp.string());
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

void RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    Fail(errno, "cannot rename " + from.string() + " to " + to.string());
}

void FlushFolder(const std::filesystem::path& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) Fail(errno, "cannot open the folder " + folder.string());
  if (::fsync(fd.get()) != 0 && errno != EINVAL) Fail(errno, "cannot flush " + folder.string());
}

bool RemoveFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  Fail(errno, "cannot remove " + path.string());
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    Fail(errno, "cannot open " + path.string());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail(errno, "cannot inspect " + path.string());
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "cannot read " + path.string());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return entries;
    Fail(errno, "cannot open the folder " + folder.string());
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    Fail(error, "cannot list " + folder.string());
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    entries.push_back({std::string(name), regular});
  }
  ::closedir(dir);
  return entries;
}

std::unique_ptr<FileLock> LockFile(const std::filesystem::path& path, bool wait) {
  Descriptor fd(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  if (fd.get() < 0) Fail(errno, "cannot open the lock file " + path.string());
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && !wait) return nullptr;
    Fail(errno, "cannot lock " + path.string());
  }
  return std::make_unique<PosixFileLock>(fd.release());
}

std::uint32_t ProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace quenvira::platform
