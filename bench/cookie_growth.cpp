// What the service's cookies cost the curl backend per call when every answer sets 50 new ones:
// the time of each call and the growth of resident memory, over a number of sequential calls
// through the library's HTTP client against a loopback server of its own (keep-alive).
//   quenvira_cookie_growth [calls]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "transport/http_client.h"

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

// Answers every request on one connection with 50 cookies it has not set before.
class CookieServer {
 public:
  CookieServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CookieServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/x"; }

 private:
  void Serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string text;
      char buffer[65536];
      for (;;) {
        const std::size_t end = text.find("\r\n\r\n");
        if (end == std::string::npos) {
          const auto n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          text.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        text.erase(0, end + 4);
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        for (int i = 0; i < 50; ++i)
          answer += "Set-Cookie: c" + std::to_string(next_++) + "=" + std::string(16, 'v') +
                    "; Path=/\r\n";
        answer += "\r\nok";
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  long next_ = 0;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 500;
  CookieServer server;
  quenvira::detail::HttpClient client({});
  quenvira::detail::HttpRequest request;
  request.Url = server.Url();
  const long startKb = ResidentKb();
  double window = 0;
  for (int call = 1; call <= calls; ++call) {
    const auto start = std::chrono::steady_clock::now();
    client.Send(request);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    window += ms;
    if (call % 50 == 0) {
      std::printf("calls %4d-%4d: %8.3f ms per call, RSS +%ld KB\n", call - 49, call, window / 50,
                  ResidentKb() - startKb);
      window = 0;
    }
  }
  return 0;
}
