#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_sockets.h"

namespace quenvira::test {

// A one-connection HTTP server on 127.0.0.1 that keeps the request head exactly as it came, for
// what a parsing server would hide (a header with no value, blanks around a value). It answers
// 200 with the given body (JSON when there is one) and closes; or, made with a RawAnswer, sends
// those bytes as they are (an answer cut short, a broken framing) and closes.
class RawHttpServer {
 public:
  struct RawAnswer {
    std::string Bytes;
    unsigned long Host = 0x7F000001;  // 127.0.0.1; another 127.x address for a second origin
  };

  explicit RawHttpServer(std::string answerBody = {}) {
    const std::string type = answerBody.empty() ? "" : "Content-Type: application/json\r\n";
    Listen("HTTP/1.1 200 OK\r\n" + type + "Content-Length: " + std::to_string(answerBody.size()) +
               "\r\nConnection: close\r\n\r\n" + answerBody,
           0x7F000001);
  }
  explicit RawHttpServer(RawAnswer answer) { Listen(std::move(answer.Bytes), answer.Host); }
  ~RawHttpServer() {
    stopping_ = true;
    thread_.join();
    CloseSocket(listener_);
  }

  std::string Url(const std::string& path) const {
    return "http://" + host_ + ":" + std::to_string(port_) + path;
  }
  std::string BaseUrl() const { return Url("/api"); }
  int Port() const { return port_; }
  // The request head (and whatever else arrived with it); complete once the answer was read.
  // Empty while nobody has connected.
  std::string Received() {
    std::lock_guard guard(lock_);
    return received_;
  }
  bool Connected() const { return connected_; }

 private:
  void Listen(std::string reply, unsigned long host) {
    reply_ = std::move(reply);
    listener_ = ListenOnLoopback(1, port_, host);
    if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on loopback");
    host_ = std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
            std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
    thread_ = std::thread([this] { Serve(); });
  }

  // Polls: a blocked accept is not woken by closing its socket everywhere.
  void Serve() {
    while (!stopping_ && !Readable(listener_, 20)) {
    }
    if (stopping_) return;
    const Socket connection = ::accept(listener_, nullptr, nullptr);
    if (connection == kNoSocket) return;
    connected_ = true;
    std::string text;
    char buffer[4096];
    while (text.find("\r\n\r\n") == std::string::npos && !stopping_) {
      if (!Readable(connection, 20)) continue;
      const auto n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard guard(lock_);
      received_ = text;
    }
    ::send(connection, reply_.data(), static_cast<int>(reply_.size()), kSendFlags);
    CloseSocket(connection);
  }

  std::string reply_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::string host_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  std::thread thread_;
  std::mutex lock_;
  std::string received_;
};

// A loopback HTTP server that answers each request, one connection each, with the next of the
// given answer heads (the status line and the headers, without the blank line that ends them)
// and no body, the last one again once they are used up; it keeps every request head as it came.
// For answers no parsing server would send, such as a bare CR inside a header.
class ScriptedRawServer {
 public:
  explicit ScriptedRawServer(std::vector<std::string> heads) : heads_(std::move(heads)) {
    listener_ = ListenOnLoopback(16, port_);
    if (listener_ == kNoSocket || heads_.empty())
      throw std::runtime_error("cannot listen on loopback");
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedRawServer() {
    stop_ = true;
    thread_.join();
    CloseSocket(listener_);
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  std::vector<std::string> Received() {
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  void Serve() {
    for (std::size_t served = 0; !stop_;) {
      if (!Readable(listener_, 20)) continue;
      const Socket connection = ::accept(listener_, nullptr, nullptr);
      if (connection == kNoSocket) continue;
      std::string text;
      char buffer[4096];
      while (text.find("\r\n\r\n") == std::string::npos && Readable(connection, 5000)) {
        const auto n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard guard(lock_);
        received_.push_back(text);
      }
      const std::string reply = heads_[std::min(served++, heads_.size() - 1)] +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(connection, reply.data(), static_cast<int>(reply.size()), kSendFlags);
      CloseSocket(connection);
    }
  }

  std::vector<std::string> heads_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> received_;
};

}  // namespace quenvira::test
