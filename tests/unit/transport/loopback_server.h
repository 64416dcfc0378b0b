#pragma once

#ifdef _WIN32
// cpp-httplib's compiled part is not there for the Windows build: a small server of the tests'
// own under the same names, HTTP only.
#include "mini_http_server.h"
namespace httplib = quenvira::test::mini;
#else
#include <httplib.h>

#include "throwaway_ca.h"
#endif

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace quenvira::test {

// A cpp-httplib server on 127.0.0.1 with handlers the test installs, over HTTP or over HTTPS with
// a throwaway CA. It records what arrived so a test can look at it.
class LoopbackServer {
 public:
  struct Received {
    std::string Path;
    httplib::Headers Headers;
    std::string Body;
    int RemotePort = 0;
  };

  explicit LoopbackServer(bool https = false) {
    if (https) {
#ifdef _WIN32
      throw std::runtime_error("no HTTPS test server in the Windows build");
#else
      auto certificates = standin::detail::MakeThrowawayCertificates();
      WriteFile(dir_ / "ca.pem", certificates.CaCertificatePem);
      WriteFile(dir_ / "server.pem", certificates.ServerCertificatePem);
      WriteFile(dir_ / "server.key", certificates.ServerKeyPem);
      server_ = std::make_unique<httplib::SSLServer>((dir_ / "server.pem").c_str(),
                                                     (dir_ / "server.key").c_str());
#endif
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    scheme_ = https ? "https" : "http";
    // Connections stay open as long as the client keeps them: the tests count them.
    server_->set_keep_alive_max_count(100000);
    // Recorded before the handler runs, so it is there by the time the client has its answer.
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard guard(lock_);
      received_.push_back({request.path, request.headers, request.body, request.remote_port});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LoopbackServer() {
    server_->stop();
    if (listener_.joinable()) listener_.join();
  }

  httplib::Server& Handlers() {
    return *server_;
  }

  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no port");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
      std::this_thread::yield();
  }

  std::string Url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string CaFile() const {
    return (dir_ / "ca.pem").string();
  }
  std::vector<Received> Requests() const {
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  TempDir dir_;
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread listener_;
  mutable std::mutex lock_;
  std::vector<Received> received_;
};

}  // namespace quenvira::test
