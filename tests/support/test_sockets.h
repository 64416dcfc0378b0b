#pragma once

// Plain sockets for the test servers, on POSIX and on Windows.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quenvira::test {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline void CloseSocket(Socket s) {
  closesocket(s);
}
inline void ShutdownSocket(Socket s) {
  shutdown(s, SD_BOTH);
}
inline void StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  static_cast<void>(started);
}
inline constexpr int kSendFlags = 0;
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
inline void CloseSocket(Socket s) {
  ::close(s);
}
inline void ShutdownSocket(Socket s) {
  ::shutdown(s, SHUT_RDWR);
}
inline void StartSockets() {}
inline constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Whether `s` has something to read (or a connection to accept) within `ms` milliseconds. The
// servers poll with it: a blocked recv or accept is not woken by closing its socket everywhere.
inline bool Readable(Socket s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return ::select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &wait) > 0;
}

// A socket listening on 127.0.0.1 (or another address of 127.0.0.0/8, in host order) at a free
// port; kNoSocket when that fails.
inline Socket ListenOnLoopback(int backlog, int& port, unsigned long host = INADDR_LOOPBACK) {
  StartSockets();
  const Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(host);
  socklen_t length = sizeof address;
  if (listener == kNoSocket ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != kNoSocket) CloseSocket(listener);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return listener;
}

}  // namespace quenvira::test
