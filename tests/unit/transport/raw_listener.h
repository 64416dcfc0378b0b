#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <string>

namespace quenvira::test {

// Accepts one connection on 127.0.0.1, answers 200 with no body, and gives the request head as
// the bytes that arrived: for what a parsing server would hide, such as a header with no value.
class RawListener {
 public:
  RawListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 1) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no listener");
    port_ = ntohs(address.sin_port);
    head_ = std::async(std::launch::async, [this] { return Serve(); });
  }
  ~RawListener() {
    ::shutdown(socket_, SHUT_RDWR);
    ::close(socket_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string Head() { return head_.get(); }

 private:
  std::string Serve() {
    const int connection = ::accept(socket_, nullptr, nullptr);
    if (connection < 0) return {};
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const auto got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(connection);
    return head;
  }

  int socket_ = -1;
  int port_ = 0;
  std::future<std::string> head_;
};

}  // namespace quenvira::test
