// A loopback HTTP/1.1 server for benchmarks: one thread per connection, TCP_NODELAY, canned
// answers, no allocation on the answer path beyond the reply text. It can record what arrives so a
// raw client can send the very same bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct RecordedRequest {
  std::string Method;
  std::string Path;
  std::vector<std::string> HeaderLines;  // "Name: value", as sent
  std::string Body;
};

class LeanServer {
 public:
  LeanServer();
  ~LeanServer();
  LeanServer(const LeanServer&) = delete;
  LeanServer& operator=(const LeanServer&) = delete;

  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Starts a new phase: counts the connections that serve at least one request from now on.
  void BeginPhase();
  int ConnectionsInPhase() const { return phaseConnections_.load(); }
  int ConnectionsEver() const { return accepted_.load(); }

  // Records the next requests (all of them until StopRecording).
  void StartRecording();
  std::vector<RecordedRequest> StopRecording();

  // Server-side CPU time per request (thread CPU clock), a check that the server is not the
  // bottleneck; and the number of requests served.
  double ServerCpuMicrosPerRequest() const;
  std::uint64_t Requests() const { return requests_.load(); }
  void ResetCounters();

 private:
  void AcceptLoop();
  void Serve(int fd);
  void ServeRequests(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> phase_{0};
  std::atomic<int> phaseConnections_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> cpuNanos_{0};
  std::atomic<bool> recording_{false};
  std::mutex recordLock_;
  std::vector<RecordedRequest> recorded_;
};

}  // namespace bench
