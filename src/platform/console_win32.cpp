/*
 * Writes a line to standard output by one of two routes: a console gets UTF-16 through
 * WriteConsoleW, a file or pipe gets the bytes unchanged through WriteFile. Both carry on after a
 * partial write, return quietly when IsLostReader recognises the error, and throw for other
 * errors.
 */
#include "platform/console.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace quenvira::platform {
namespace {

// Failures that mean "nobody reads": a missing or closed handle, a reader that went away.
bool IsLostReader(DWORD error) {
  return error == ERROR_INVALID_HANDLE || error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
         error == ERROR_PIPE_NOT_CONNECTED;
}

void WriteToConsole(HANDLE console, std::string_view line) {
  // This call only measures; the second one converts. The length counts wide characters, not
  // bytes: "é" is two bytes but one unit.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
  if (length <= 0) return;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), length);
  const wchar_t* rest = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, rest, left, &written, nullptr) || written == 0) {
      const DWORD error = GetLastError();
      if (IsLostReader(error)) return;
      throw std::system_error(static_cast<int>(error), std::system_category(), "write to console");
    }
    rest += written;
    left -= written;
  }
}

}  // namespace

void WriteStandardOutputLine(std::string_view line) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  // Succeeds only for a console handle, which makes it the test between the two routes.
  if (GetConsoleMode(output, &mode)) {
    WriteToConsole(output, line);
    return;
  }
  // A file or pipe gets the UTF-8 bytes; a short write (a pipe) continues with the rest.
  while (!line.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so a larger line goes out in several chunks.
    const DWORD chunk = line.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(line.size());
    if (!WriteFile(output, line.data(), chunk, &written, nullptr)) {
      const DWORD error = GetLastError();
      if (IsLostReader(error)) return;
      throw std::system_error(static_cast<int>(error), std::system_category(),
                              "write to standard output");
    }
    // Success without progress would otherwise repeat the same write for ever.
    if (written == 0) return;
    line.remove_prefix(written);
  }
}

}  // namespace quenvira::platform
