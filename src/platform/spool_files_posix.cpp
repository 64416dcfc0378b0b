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

  std::string ReadContent(std::size_t maxBytes) override {
    std::string content(maxBytes, '\0');
    ssize_t n = -1;
    do {
      n = ::pread(fd_, content.data(), content.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail(errno, "cannot read a lock file");
    content.resize(static_cast<std::size_t>(n));
    return content;
  }
  void WriteContent(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno, "cannot write a lock file");
      }
      done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0)
      Fail(errno, "cannot write a lock file");
  }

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

BoundedRead ReadFileUpTo(const std::filesystem::path& path, std::uint64_t maxBytes) {
  BoundedRead result;
  const auto unreadable = [&](int error) {
    result.Result = BoundedRead::Outcome::Unreadable;
    result.Fault = std::generic_category().message(error);
    return result;
  };
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return result;
    if (error == ELOOP) {
      result.Result = BoundedRead::Outcome::NotPlain;
      return result;
    }
    if (error == EACCES || error == EPERM || error == EIO) return unreadable(error);
    Fail(error, "cannot open " + path.string());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail(errno, "cannot inspect " + path.string());
  if (!S_ISREG(st.st_mode)) {
    result.Result = BoundedRead::Outcome::NotPlain;
    return result;
  }
  result.Size = static_cast<std::uint64_t>(st.st_size);
  if (result.Size > maxBytes) {
    result.Result = BoundedRead::Outcome::TooLarge;
    return result;
  }
  // One byte more than allowed is asked for, so a file that grew meanwhile is seen.
  result.Bytes.resize(static_cast<std::size_t>(result.Size) + 1);
  std::size_t have = 0;
  while (have < result.Bytes.size()) {
    const ssize_t n = ::read(fd.get(), result.Bytes.data() + have, result.Bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EIO) return unreadable(errno);
      Fail(errno, "cannot read " + path.string());
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  result.Bytes.resize(have);
  result.Size = have;
  result.Result = have > maxBytes ? BoundedRead::Outcome::TooLarge : BoundedRead::Outcome::Read;
  if (result.Result != BoundedRead::Outcome::Read) result.Bytes.clear();
  return result;
}

std::optional<std::int64_t> FolderChangeStamp(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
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
