#pragma once

// A small HTTP/1.1 server for the transport tests where cpp-httplib's compiled part is not at hand
// (the Windows build): the part of cpp-httplib's server interface those tests use, over plain
// sockets on 127.0.0.1, keep-alive, bodies with Content-Length. No TLS.

#include "test_sockets.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenvira::test::mini {

struct LessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) <
             std::tolower(static_cast<unsigned char>(y));
    });
  }
};
using Headers = std::multimap<std::string, std::string, LessIgnoringCase>;

struct Request {
  std::string method;
  std::string path;
  Headers headers;
  std::string body;
  int remote_port = 0;
  std::multimap<std::string, std::string> params;

  std::string get_header_value(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
  std::string get_param_value(const std::string& name) const {
    auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
  }
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  void set_header(const std::string& name, const std::string& value) {
    headers.emplace(name, value);
  }
  void set_content(const std::string& content, const std::string& type) {
    body = content;
    headers.erase("Content-Type");
    headers.emplace("Content-Type", type);
  }
  void set_redirect(const std::string& url, int code = 302) {
    headers.erase("Location");
    headers.emplace("Location", url);
    status = code;
  }
};

using Handler = std::function<void(const Request&, Response&)>;

class Server {
 public:
  enum class HandlerResponse { Handled, Unhandled };
  using PreRouting = std::function<HandlerResponse(const Request&, Response&)>;

  Server() = default;
  ~Server() { stop(); }

  void Get(const std::string& path, Handler handler) { routes_.push_back({"GET", path, handler}); }
  void Post(const std::string& path, Handler handler) {
    routes_.push_back({"POST", path, handler});
  }
  void set_pre_routing_handler(PreRouting handler) { preRouting_ = std::move(handler); }
  void set_keep_alive_max_count(std::size_t) {}  // no limit here

  int bind_to_any_port(const std::string&) {
    int port = -1;
    listener_ = ListenOnLoopback(16, port);
    if (listener_ == kNoSocket) return -1;
    running_ = true;
    return port;
  }

  bool listen_after_bind() {
    while (!stopping_) {
      if (!Readable(listener_, 50)) continue;
      const Socket connection = ::accept(listener_, nullptr, nullptr);
      if (connection == kNoSocket) break;
      std::lock_guard guard(lock_);
      if (stopping_) {
        CloseSocket(connection);
        break;
      }
      open_.push_back(connection);
      threads_.emplace_back([this, connection] { Serve(connection); });
    }
    std::vector<std::thread> threads;
    {
      std::lock_guard guard(lock_);
      threads.swap(threads_);
    }
    for (auto& thread : threads)
      thread.join();
    running_ = false;
    return true;
  }

  bool is_running() const { return running_; }

  void stop() {
    std::lock_guard guard(lock_);
    if (stopping_.exchange(true)) return;
    if (listener_ != kNoSocket) {
      ShutdownSocket(listener_);
      CloseSocket(listener_);
    }
    for (Socket s : open_)
      ShutdownSocket(s);
  }

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };

  static std::string Decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  static int PeerPort(Socket connection) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    return ntohs(peer.sin_port);
  }

  // Reads one request; false when the connection ended first.
  // Waits for bytes until they come, the peer closes or the server stops.
  bool Receive(Socket connection, std::string& pending) {
    while (!stopping_)
      if (Readable(connection, 50)) {
        char buffer[4096];
        const auto got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(got));
        return true;
      }
    return false;
  }

  bool Read(Socket connection, std::string& pending, Request& request) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
      if (!Receive(connection, pending)) return false;
    const std::string head = pending.substr(0, end + 2);
    pending.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t space = line.find(' ');
    const std::size_t space2 = line.find(' ', space + 1);
    request.method = line.substr(0, space);
    const std::string target = line.substr(space + 1, space2 - space - 1);
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) {
      std::size_t start = question + 1;
      while (start <= target.size()) {
        std::size_t amp = target.find('&', start);
        if (amp == std::string::npos) amp = target.size();
        const std::string pair = target.substr(start, amp - start);
        const std::size_t eq = pair.find('=');
        if (!pair.empty())
          request.params.emplace(Decode(pair.substr(0, eq)),
                                 eq == std::string::npos ? "" : Decode(pair.substr(eq + 1)));
        start = amp + 1;
      }
    }
    while (lineEnd + 2 < head.size()) {
      const std::size_t next = head.find("\r\n", lineEnd + 2);
      const std::string header = head.substr(lineEnd + 2, next - lineEnd - 2);
      const std::size_t colon = header.find(':');
      if (colon != std::string::npos) {
        std::size_t value = colon + 1;
        while (value < header.size() && header[value] == ' ')
          ++value;
        request.headers.emplace(header.substr(0, colon), header.substr(value));
      }
      lineEnd = next;
    }
    const std::size_t length = std::stoul("0" + request.get_header_value("Content-Length"));
    while (pending.size() < length)
      if (!Receive(connection, pending)) return false;
    request.body = pending.substr(0, length);
    pending.erase(0, length);
    return true;
  }

  void Serve(Socket connection) {
    std::string pending;
    for (;;) {
      Request request;
      if (!Read(connection, pending, request)) break;
      request.remote_port = PeerPort(connection);
      Response response;
      bool handled = preRouting_ && preRouting_(request, response) == HandlerResponse::Handled;
      if (!handled) {
        auto route = std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) {
          return r.method == request.method && r.path == request.path;
        });
        if (route == routes_.end())
          response.status = 404;
        else
          route->handler(request, response);
      }
      std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " Answer\r\n";
      for (const auto& [name, value] : response.headers)
        reply += name + ": " + value + "\r\n";
      reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
      reply += response.body;
      if (::send(connection, reply.data(), static_cast<int>(reply.size()), kSendFlags) < 0) break;
      if (request.get_header_value("Connection") == "close") break;
    }
    {
      std::lock_guard guard(lock_);
      open_.erase(std::remove(open_.begin(), open_.end(), connection), open_.end());
    }
    CloseSocket(connection);
  }

  std::vector<Route> routes_;
  PreRouting preRouting_;
  Socket listener_ = kNoSocket;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<Socket> open_;
  std::vector<std::thread> threads_;
};

}  // namespace quenvira::test::mini
