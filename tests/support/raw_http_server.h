#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "test_sockets.h"

namespace quenvira::test {

// A one-connection HTTP server on 127.0.0.1 that keeps the request head exactly as it came, for
// what a parsing server would hide (a header with no value, blanks around a value). It answers
// 200 with the given body (JSON when there is one) and closes.
class RawHttpServer {
 public:
  explicit RawHttpServer(std::string answerBody = {}) : answer_(std::move(answerBody)) {
    listener_ = ListenOnLoopback(1, port_);
    if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on loopback");
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawHttpServer() {
    ShutdownSocket(listener_);
    CloseSocket(listener_);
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
    const Socket connection = ::accept(listener_, nullptr, nullptr);
    if (connection == kNoSocket) return;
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
    ::send(connection, reply.data(), static_cast<int>(reply.size()), kSendFlags);
    CloseSocket(connection);
  }

  std::string answer_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::string received_;
};

}  // namespace quenvira::test
