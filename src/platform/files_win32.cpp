#include "platform/files.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace quenvira::platform {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

[[noreturn]] void ThrowLastError(DWORD error, const std::string& what) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

std::string Shown(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsRefusal(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DISK_FULL:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return true;
    default:
      return false;
  }
}

}  // namespace

ProbeOutcome CreateAndDeleteExclusive(const std::filesystem::path& path) {
  // Exclusive, unshared, unbuffered; the system deletes the file when the handle closes.
  const HANDLE handle = CreateFileW(
      path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (IsRefusal(error)) return ProbeOutcome::Refused;
    ThrowLastError(error, "create " + Shown(path));
  }
  CloseHandle(handle);
  return ProbeOutcome::Created;
}

namespace {

// Cuts `path` back to `size` bytes after a failed append, so that no torn line runs into the
// next one. The append handle is closed by then; a writer that came in between makes this fail,
// and the caller loses its message either way.
void CutBack(const std::filesystem::path& path, LARGE_INTEGER size) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return;
  if (SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN)) SetEndOfFile(file.get());
}

}  // namespace

AppendOutcome AppendExclusive(const std::filesystem::path& path, std::string_view bytes,
                              std::string_view bomIfEmpty) {
  LARGE_INTEGER before{};
  DWORD error = ERROR_SUCCESS;
  {
    // Append-only access; others may read the file meanwhile but not write it, so a second
    // writer fails here rather than interleaving. A reparse point (a link) is opened as itself,
    // then refused below, so the append never lands where a link points.
    Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
      const DWORD openError = GetLastError();
      if (openError == ERROR_SHARING_VIOLATION) return AppendOutcome::Held;
      ThrowLastError(openError, "open " + Shown(path));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
      ThrowLastError(GetLastError(), "inspect " + Shown(path));
    constexpr DWORD kNotPlain =
        FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if ((info.dwFileAttributes & kNotPlain) != 0)
      ThrowLastError(ERROR_CANT_ACCESS_FILE, "not a plain file: " + Shown(path));
    before.HighPart = static_cast<LONG>(info.nFileSizeHigh);
    before.LowPart = info.nFileSizeLow;

    std::string all;
    if (before.QuadPart == 0 && !bomIfEmpty.empty()) {
      all.reserve(bomIfEmpty.size() + bytes.size());
      all.append(bomIfEmpty).append(bytes);
      bytes = all;
    }
    if (bytes.size() > MAXDWORD) ThrowLastError(ERROR_INVALID_PARAMETER, "append " + Shown(path));
    // One write per message.
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
      error = GetLastError();
    else if (written != bytes.size())
      error = ERROR_WRITE_FAULT;
    if (error == ERROR_SUCCESS) return AppendOutcome::Appended;
  }
  CutBack(path, before);
  ThrowLastError(error, "append " + Shown(path));
}

}  // namespace quenvira::platform
