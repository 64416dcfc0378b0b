#pragma once

// The few socket calls the tests' raw loopback servers make, the same on POSIX and Windows.

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quenvira::test {

namespace socket_shim {
#if defined(_WIN32)
using Socket = SOCKET;
inline const Socket None = INVALID_SOCKET;
inline void Close(Socket s) {
  ::closesocket(s);
}
inline void ShutdownBoth(Socket s) {
  ::shutdown(s, SD_BOTH);
}
inline constexpr int NoSignal = 0;
inline void Start() {
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
}
#else
using Socket = int;
inline const Socket None = -1;
inline void Close(Socket s) {
  ::close(s);
}
inline void ShutdownBoth(Socket s) {
  ::shutdown(s, SHUT_RDWR);
}
inline constexpr int NoSignal = MSG_NOSIGNAL;
inline void Start() {}
#endif
}  // namespace socket_shim

}  // namespace quenvira::test
