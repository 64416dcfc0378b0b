#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_sockets.h"

namespace quenvira::test {

// A small HTTP proxy on 127.0.0.2 for the tests (another name than the services' 127.0.0.1: Wine's
// WinHTTP takes a proxy of the same host name as the target for no proxy at all): CONNECT tunnels
// and absolute-URL requests to 127.0.0.1 only (anything else is answered 403). With credentials it
// answers 407 to a request without the matching Basic Proxy-Authorization. It keeps each request
// line and the Proxy-Authorization it came with.
class LoopbackProxy {
 public:
  // `user` empty: no authentication asked.
  explicit LoopbackProxy(std::string user = {}, std::string password = {});
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.2:PORT", with "user:password@" when given.
  std::string Url(const std::string& userInfo = {}) const;

  struct Seen {
    std::string RequestLine;    // "CONNECT 127.0.0.1:5000 HTTP/1.1", "GET http://... HTTP/1.1"
    std::string Authorization;  // the Proxy-Authorization value, empty when there was none
    int Status = 0;             // what the proxy answered itself (200 for a tunnel), 0: forwarded
  };
  std::vector<Seen> Requests();

 private:
  void Accept();
  void Serve(Socket client);
  bool Authorized(const std::string& head) const;
  void Note(Seen seen);

  std::string expected_;  // "Basic <base64>" or empty
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> connections_;
  std::vector<Seen> seen_;
};

}  // namespace quenvira::test
