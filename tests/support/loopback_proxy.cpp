#include "loopback_proxy.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quenvira::test {
namespace {

std::string Base64(const std::string& text) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                       (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out.push_back(kDigits[(n >> shift) & 63]);
  }
  if (i < text.size()) {
    unsigned n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    out.push_back(kDigits[(n >> 18) & 63]);
    out.push_back(kDigits[(n >> 12) & 63]);
    out.push_back(i + 1 < text.size() ? kDigits[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

void SendAll(Socket s, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const auto n = ::send(s, data.data() + sent, static_cast<int>(data.size() - sent), kSendFlags);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads up to the end of a request head; what came after it stays in `head` too. Gives up after
// 10 s of silence, or once the proxy stops.
bool ReadHead(Socket s, std::string& head, const std::atomic<bool>& stop) {
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    int waited = 0;
    while (!Readable(s, 50))
      if (stop || (waited += 50) >= 10000) return false;
    const auto n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  const std::string end = head.substr(0, head.find("\r\n\r\n"));
  std::size_t at = end.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t next = end.find("\r\n", at + 2);
    const std::string line = end.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos && SameLetters(line.substr(0, colon), name)) {
      std::size_t from = colon + 1;
      while (from < line.size() && line[from] == ' ')
        ++from;
      return line.substr(from);
    }
    at = next;
  }
  return {};
}

// A connection to 127.0.0.1:port; kNoSocket when refused.
Socket ConnectLoopback(int port) {
  const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port));
  if (s == kNoSocket) return kNoSocket;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  return s;
}

// Copies bytes both ways until either side closes or the proxy stops.
void Relay(Socket a, Socket b, const std::atomic<bool>& stop) {
  char buffer[16384];
  while (!stop) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(a, &set);
    FD_SET(b, &set);
    timeval wait{0, 50000};
    const int highest = static_cast<int>(a > b ? a : b);
    const int ready = ::select(highest + 1, &set, nullptr, nullptr, &wait);
    if (ready < 0) return;
    if (ready == 0) continue;
    for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
      if (!FD_ISSET(from, &set)) continue;
      const auto n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      SendAll(to, std::string(buffer, static_cast<std::size_t>(n)));
    }
  }
}

// "127.0.0.1:PORT" (or "localhost:PORT") to its port; 0 for any other host.
int LoopbackPort(const std::string& authority) {
  for (const char* host : {"127.0.0.1:", "localhost:"})
    if (authority.rfind(host, 0) == 0) return std::atoi(authority.c_str() + std::strlen(host));
  return 0;
}

}  // namespace

namespace {

// Like ListenOnLoopback, on 127.0.0.2.
Socket ListenOnSecondLoopback(int& port) {
  StartSockets();
  const Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(0x7F000002);
  socklen_t length = sizeof address;
  if (listener == kNoSocket ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != kNoSocket) CloseSocket(listener);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return listener;
}

}  // namespace

LoopbackProxy::LoopbackProxy(std::string user, std::string password) {
  if (!user.empty()) expected_ = "Basic " + Base64(user + ":" + password);
  listener_ = ListenOnSecondLoopback(port_);
  if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on loopback");
  acceptor_ = std::thread([this] { Accept(); });
}

LoopbackProxy::~LoopbackProxy() {
  stop_ = true;
  acceptor_.join();
  CloseSocket(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard guard(lock_);
    connections.swap(connections_);
  }
  for (auto& connection : connections)
    connection.join();
}

std::string LoopbackProxy::Url(const std::string& userInfo) const {
  return "http://" + (userInfo.empty() ? "" : userInfo + "@") +
         "127.0.0.2:" + std::to_string(port_);
}

std::vector<LoopbackProxy::Seen> LoopbackProxy::Requests() {
  std::lock_guard guard(lock_);
  return seen_;
}

void LoopbackProxy::Note(Seen seen) {
  std::lock_guard guard(lock_);
  seen_.push_back(std::move(seen));
}

void LoopbackProxy::Accept() {
  while (!stop_) {
    if (!Readable(listener_, 50)) continue;
    const Socket client = ::accept(listener_, nullptr, nullptr);
    if (client == kNoSocket) continue;
    std::lock_guard guard(lock_);
    connections_.emplace_back([this, client] { Serve(client); });
  }
}

bool LoopbackProxy::Authorized(const std::string& head) const {
  return expected_.empty() || HeaderValue(head, "Proxy-Authorization") == expected_;
}

void LoopbackProxy::Serve(Socket client) {
  std::string head;
  // One request per connection unless authentication is asked again on the same one.
  while (!stop_ && ReadHead(client, head, stop_)) {
    Seen seen;
    seen.RequestLine = head.substr(0, head.find("\r\n"));
    seen.Authorization = HeaderValue(head, "Proxy-Authorization");
    const auto firstSpace = seen.RequestLine.find(' ');
    const auto secondSpace = seen.RequestLine.find(' ', firstSpace + 1);
    const std::string method = seen.RequestLine.substr(0, firstSpace);
    const std::string target =
        seen.RequestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (!Authorized(head)) {
      seen.Status = 407;
      Note(seen);
      SendAll(client,
              "HTTP/1.1 407 Proxy Authentication Required\r\n"
              "Proxy-Authenticate: Basic realm=\"tests\"\r\nContent-Length: 0\r\n\r\n");
      head.erase(0, head.find("\r\n\r\n") + 4);
      continue;
    }
    if (method == "CONNECT") {
      const int port = LoopbackPort(target);
      const Socket server = port ? ConnectLoopback(port) : kNoSocket;
      seen.Status = server == kNoSocket ? 403 : 200;
      Note(seen);
      if (server == kNoSocket) {
        SendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        break;
      }
      SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
      Relay(client, server, stop_);
      CloseSocket(server);
      break;
    }
    // An absolute URL: sent on in origin form on a connection of its own, closed afterwards.
    const std::string prefix = "http://";
    const std::string rest = target.rfind(prefix, 0) == 0 ? target.substr(prefix.size()) : "";
    const auto slash = rest.find('/');
    const int port = LoopbackPort(rest.substr(0, slash));
    const Socket server = port ? ConnectLoopback(port) : kNoSocket;
    Note(seen);
    if (server == kNoSocket) {
      SendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    std::string forwarded = method + " " + (slash == std::string::npos ? "/" : rest.substr(slash)) +
                            seen.RequestLine.substr(secondSpace) + "\r\nConnection: close" +
                            head.substr(head.find("\r\n"));
    SendAll(server, forwarded);
    Relay(client, server, stop_);
    CloseSocket(server);
    break;
  }
  CloseSocket(client);
}

}  // namespace quenvira::test
