#include "platform/spool_files.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

// Folders below the user's profile inherit an access list that admits only that user (and the
// system), so plain creation is private here. Readers share delete access, so that a rename over
// a file being read never fails.

namespace quenvira::platform {
namespace {

[[noreturn]] void Fail(DWORD error, const std::string& what) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::string Shown(const std::filesystem::path& path) {
  return Utf8(path.native());
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

class Win32FileLock final : public FileLock {
 public:
  explicit Win32FileLock(HANDLE file) : file_(file) {}
  // Closing the handle releases its lock (so does the end of the process).
  ~Win32FileLock() override { CloseHandle(file_); }

  // The locked range is this handle's own, so it reads and writes it freely.
  std::string ReadContent(std::size_t maxBytes) override {
    std::string content(maxBytes, '\0');
    OVERLAPPED at{};
    DWORD read = 0;
    if (!ReadFile(file_, content.data(), static_cast<DWORD>(content.size()), &read, &at) &&
        GetLastError() != ERROR_HANDLE_EOF)
      Fail(GetLastError(), "cannot read a lock file");
    content.resize(read);
    return content;
  }
  void WriteContent(std::string_view bytes) override {
    OVERLAPPED at{};
    DWORD written = 0;
    if (!WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) ||
        written != bytes.size())
      Fail(GetLastError(), "cannot write a lock file");
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(bytes.size());
    if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_))
      Fail(GetLastError(), "cannot write a lock file");
  }

 private:
  HANDLE file_;
};

constexpr DWORD kNotPlain =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

bool IsRealFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

std::filesystem::path CreatePrivateFolderBelow(const std::filesystem::path& root,
                                               const std::filesystem::path& relative) {
  std::filesystem::path current = root;
  for (const auto& part : relative) {
    current /= part;
    if (!CreateDirectoryW(current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      Fail(GetLastError(), "cannot create the folder " + Shown(current));
    if (!IsRealFolder(GetFileAttributesW(current.c_str())))
      Fail(ERROR_DIRECTORY, "not a folder (or a link): " + Shown(current));
  }
  return current;
}

bool IsFolder(const std::filesystem::path& folder) {
  return IsRealFolder(GetFileAttributesW(folder.c_str()));
}

void WriteNewFileFlushed(const std::filesystem::path& temp, std::string_view bytes) {
  Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) Fail(GetLastError(), "cannot create " + Shown(temp));
  DWORD error = ERROR_SUCCESS;
  while (!bytes.empty() && error == ERROR_SUCCESS) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0)
      error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    else
      bytes.remove_prefix(written);
  }
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file.get())) error = GetLastError();
  if (!CloseHandle(file.release()) && error == ERROR_SUCCESS) error = GetLastError();
  if (error != ERROR_SUCCESS) {
    DeleteFileW(temp.c_str());
    Fail(error, "cannot write " + Shown(temp));
  }
}

void RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    Fail(GetLastError(), "cannot rename " + Shown(from) + " to " + Shown(to));
}

void FlushFolder(const std::filesystem::path& folder) {
  // MOVEFILE_WRITE_THROUGH has made each rename durable already; the folder only has to exist.
  if (!IsFolder(folder)) Fail(ERROR_PATH_NOT_FOUND, "cannot open the folder " + Shown(folder));
}

bool RemoveFile(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  Fail(error, "cannot remove " + Shown(path));
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  Handle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    Fail(error, "cannot open " + Shown(path));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info))
    Fail(GetLastError(), "cannot inspect " + Shown(path));
  if ((info.dwFileAttributes & kNotPlain) != 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr))
      Fail(GetLastError(), "cannot read " + Shown(path));
    if (read == 0) break;
    content.append(buffer, read);
  }
  return content;
}

BoundedRead ReadFileUpTo(const std::filesystem::path& path, std::uint64_t maxBytes) {
  BoundedRead result;
  const auto unreadable = [&](DWORD error) {
    result.Result = BoundedRead::Outcome::Unreadable;
    result.Fault = std::system_category().message(static_cast<int>(error));
    return result;
  };
  Handle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return result;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_CRC || error == ERROR_READ_FAULT)
      return unreadable(error);
    Fail(error, "cannot open " + Shown(path));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info))
    Fail(GetLastError(), "cannot inspect " + Shown(path));
  if ((info.dwFileAttributes & kNotPlain) != 0) {
    result.Result = BoundedRead::Outcome::NotPlain;
    return result;
  }
  result.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (result.Size > maxBytes) {
    result.Result = BoundedRead::Outcome::TooLarge;
    return result;
  }
  // One byte more than allowed is asked for, so a file that grew meanwhile is seen.
  result.Bytes.resize(static_cast<std::size_t>(result.Size) + 1);
  std::size_t have = 0;
  while (have < result.Bytes.size()) {
    DWORD read = 0;
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(result.Bytes.size() - have, 1u << 30));
    if (!ReadFile(file.get(), result.Bytes.data() + have, chunk, &read, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_CRC || error == ERROR_READ_FAULT) return unreadable(error);
      Fail(error, "cannot read " + Shown(path));
    }
    if (read == 0) break;
    have += read;
  }
  result.Bytes.resize(have);
  result.Size = have;
  result.Result = have > maxBytes ? BoundedRead::Outcome::TooLarge : BoundedRead::Outcome::Read;
  if (result.Result != BoundedRead::Outcome::Read) result.Bytes.clear();
  return result;
}

std::optional<std::int64_t> FolderChangeStamp(const std::filesystem::path& folder) {
  Handle handle(CreateFileW(
      folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info) || !IsRealFolder(info.dwFileAttributes))
    return std::nullopt;
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
}

std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return entries;
    Fail(error, "cannot list " + Shown(folder));
  }
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({Utf8(name), (data.dwFileAttributes & kNotPlain) == 0});
  } while (FindNextFileW(find, &data));
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) Fail(error, "cannot list " + Shown(folder));
  return entries;
}

std::unique_ptr<FileLock> LockFile(const std::filesystem::path& path, bool wait) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (!file.valid()) Fail(GetLastError(), "cannot open the lock file " + Shown(path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & kNotPlain) != 0)
    Fail(ERROR_CANT_ACCESS_FILE, "not a plain lock file: " + Shown(path));
  // One byte far past any content: the lock is per handle, so a second holder in this process
  // is kept out as well as other processes.
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!LockFileEx(file.get(), flags, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    if (!wait && (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)) return nullptr;
    Fail(error, "cannot lock " + Shown(path));
  }
  return std::make_unique<Win32FileLock>(file.release());
}

std::uint32_t ProcessId() {
  return static_cast<std::uint32_t>(GetCurrentProcessId());
}

}  // namespace quenvira::platform
