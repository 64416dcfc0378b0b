#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace quenvira::test {

// A one-connection HTTP server on 127.0.0.1 that keeps the request head exactly as it came, for
// what a parsing server would hide (a header with no value, blanks around a value). It answers
// 200 with the given body (JSON when there is one) and closes.
class RawHttpServer {
 public:
  explicit RawHttpServer(std::string answerBody = {}) : answer_(std::move(answerBody)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string BaseUrl() const { return Url("/api"); }
  // The request head (and whatever else arrived with it); complete once the answer was read.
  std::string Received() {
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  void Serve() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    std::string text;
    char buffer[4096];
    while (text.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard guard(lock_);
      received_ = text;
    }
    const std::string type = answer_.empty() ? "" : "Content-Type: application/json\r\n";
    const std::string reply = "HTTP/1.1 200 OK\r\n" + type +
                              "Content-Length: " + std::to_string(answer_.size()) +
                              "\r\nConnection: close\r\n\r\n" + answer_;
    ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(connection);
  }

  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::string received_;
};

}  // namespace quenvira::test
