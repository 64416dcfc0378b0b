#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace quenvira::platform {
namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string suffix;
  auto value = generator();
  for (int i = 0; i < 16; ++i, value >>= 4)
    suffix.push_back(digits[value & 0xF]);
  return suffix;
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "cannot write the file");
    }
    done += static_cast<std::size_t>(written);
  }
}

// Writes a fresh owner-only file beside `path` and returns its name; nothing is left on failure.
std::filesystem::path WriteTemporarySibling(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  const auto folder = path.parent_path();
  for (int attempt = 0;; ++attempt) {
    auto temp = folder / ("." + path.filename().string() + "." + RandomSuffix() + ".tmp");
    const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 8) continue;
      ThrowErrno(errno, "cannot create a temporary file");
    }
    try {
      WriteAll(fd, bytes);
      if (::fsync(fd) != 0) ThrowErrno(errno, "cannot flush the file");
    } catch (...) {
      ::close(fd);
      ::unlink(temp.c_str());
      throw;
    }
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      ThrowErrno(error, "cannot close the file");
    }
    return temp;
  }
}

// Makes a rename or link durable; a failure here loses nothing already visible, so it is ignored.
void SyncFolder(const std::filesystem::path& folder) {
  const auto name = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void CreatePrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), S_IRWXU) == 0 || errno == EEXIST) continue;
    ThrowErrno(errno, "cannot create the folder " + current.string());
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    ThrowErrno(ENOTDIR, "cannot create the folder " + folder.string());
  }
}

void ReplaceFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const auto temp = WriteTemporarySibling(path, bytes);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    ThrowErrno(error, "cannot replace the file");
  }
  SyncFolder(path.parent_path());
}

bool PublishFileIfAbsent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const auto temp = WriteTemporarySibling(path, bytes);
  // link() fails with EEXIST instead of replacing, which rename() would do.
  const int result = ::link(temp.c_str(), path.c_str());
  const int error = errno;
  ::unlink(temp.c_str());
  if (result == 0) {
    SyncFolder(path.parent_path());
    return true;
  }
  if (error == EEXIST) return false;
  ThrowErrno(error, "cannot create the file");
}

}  // namespace quenvira::platform
