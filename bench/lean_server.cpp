#include "lean_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "canned_answers.h"

namespace bench {
namespace {

std::uint64_t ThreadCpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One "accepted" verdict per event id of the body, in order.
void AppendVerdicts(std::string& out, std::string_view body) {
  constexpr std::string_view kKey = "\"eventId\":\"";
  int count = 0;
  std::string results;
  results.reserve(body.size() / 2);
  for (std::size_t at = body.find(kKey); at != std::string_view::npos; at = body.find(kKey, at)) {
    at += kKey.size();
    const std::size_t end = body.find('"', at);
    if (end == std::string_view::npos) break;
    if (count++) results += ',';
    results += R"({"eventId":")";
    results.append(body.substr(at, end - at));
    results += R"(","status":"accepted","code":null,"message":null})";
    at = end;
  }
  out += R"({"success":true,"message":null,"data":{"accepted":)";
  out += std::to_string(count);
  out += R"(,"duplicates":0,"quarantined":0,"rejected":0,"results":[)";
  out += results;
  out += "]},\"errors\":[]}";
}

std::string_view HeaderValue(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    if (head.size() - at < name.size() + 1) break;
    if (strncasecmp(head.data() + at, name.data(), name.size()) == 0 &&
        head[at + name.size()] == ':') {
      std::size_t start = at + name.size() + 1;
      while (start < head.size() && head[start] == ' ')
        ++start;
      const std::size_t end = head.find("\r\n", start);
      return head.substr(start, end - start);
    }
  }
  return {};
}

}  // namespace

LeanServer::LeanServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 256) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LeanServer::~LeanServer() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  ::close(listenFd_);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard guard(lock_);
    for (int fd : openFds_)
      ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& worker : workers)
    worker.join();
}

void LeanServer::BeginPhase() {
  phaseConnections_ = 0;
  ++phase_;
}

void LeanServer::StartRecording() {
  std::lock_guard guard(recordLock_);
  recorded_.clear();
  recording_ = true;
}

std::vector<RecordedRequest> LeanServer::StopRecording() {
  recording_ = false;
  std::lock_guard guard(recordLock_);
  return std::move(recorded_);
}

double LeanServer::ServerCpuMicrosPerRequest() const {
  const auto n = requests_.load();
  return n ? static_cast<double>(cpuNanos_.load()) / 1000.0 / static_cast<double>(n) : 0.0;
}

void LeanServer::ResetCounters() {
  requests_ = 0;
  cpuNanos_ = 0;
}

void LeanServer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++accepted_;
    std::lock_guard guard(lock_);
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LeanServer::Serve(int fd) {
  ServeRequests(fd);
  std::lock_guard guard(lock_);
  std::erase(openFds_, fd);
  ::close(fd);
}

void LeanServer::ServeRequests(int fd) {
  std::string buffer;
  buffer.reserve(1 << 16);
  std::string answer;
  answer.reserve(1 << 16);
  std::string body;
  int seenPhase = -1;
  char chunk[1 << 16];
  for (;;) {
    // Head, then as much body as Content-Length says.
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::uint64_t start = ThreadCpuNanos();
    const std::string_view head(buffer.data(), headEnd);
    const std::size_t length = static_cast<std::size_t>(
        std::atoll(std::string(HeaderValue(head, "Content-Length")).c_str()));
    const std::size_t total = headEnd + 4 + length;
    while (buffer.size() < total) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string_view request(buffer.data(), headEnd);
    const std::string_view requestBody(buffer.data() + headEnd + 4, length);
    const std::size_t methodEnd = request.find(' ');
    const std::size_t pathEnd = request.find(' ', methodEnd + 1);
    const std::string_view path = request.substr(methodEnd + 1, pathEnd - methodEnd - 1);

    if (const int phase = phase_.load(); phase != seenPhase) {
      seenPhase = phase;
      ++phaseConnections_;
    }
    if (recording_) {
      RecordedRequest record;
      record.Method = std::string(request.substr(0, methodEnd));
      record.Path = std::string(path);
      std::size_t at = request.find("\r\n");
      while (at != std::string_view::npos) {
        at += 2;
        const std::size_t end = request.find("\r\n", at);
        record.HeaderLines.emplace_back(request.substr(at, end - at));
        at = end;
      }
      record.Body = std::string(requestBody);
      std::lock_guard guard(recordLock_);
      recorded_.push_back(std::move(record));
    }

    body.clear();
    int status = 200;
    if (path.ends_with("/meter/balance")) {
      body = kBalanceAnswer;
    } else if (path.ends_with("/meter/consume")) {
      body = kDebitAnswer;
    } else if (path.ends_with("/events")) {
      AppendVerdicts(body, requestBody);
    } else {
      status = 404;
      body = R"({"success":false,"message":"Not found.","data":null,"errors":[]})";
    }
    answer.clear();
    answer += status == 200 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    answer += "Content-Type: application/json; charset=utf-8\r\nContent-Length: ";
    answer += std::to_string(body.size());
    answer += "\r\n\r\n";
    answer += body;
    buffer.erase(0, total);
    const bool sent = SendAll(fd, answer);
    cpuNanos_ += ThreadCpuNanos() - start;
    ++requests_;
    if (!sent) return;
  }
}

}  // namespace bench
