// StandInService for Windows test programs under Wine: the same interface, served by a stand-in
// that runs natively on this machine behind stand-in-control. The control endpoint's address comes
// from QUENVIRA_STAND_IN_CONTROL (http://127.0.0.1:PORT) or from the file that
// QUENVIRA_STAND_IN_CONTROL_FILE names.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "control_protocol.h"
#include "json_lite.h"
#include "stand_in_service.h"

namespace quenvira::standin {
namespace {

struct Answer {
  int Status = 0;
  std::string Body;
};

// Owns one socket handle, so the many throws in Call cannot leak it. Copying is disabled because
// two owners would close the same handle twice.
class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// Must run before the first socket call. If the startup throws, call_once leaves the flag unset
// and the next call tries again.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("no Winsock");
  });
}

// Finds the control port, with the URL variable taking precedence over the file. A variable that
// is set but empty counts as unset.
int ControlPort() {
  std::string address;
  if (const char* url = std::getenv("QUENVIRA_STAND_IN_CONTROL"); url && *url) {
    address = url;
  } else if (const char* file = std::getenv("QUENVIRA_STAND_IN_CONTROL_FILE"); file && *file) {
    std::ifstream in(file);
    // If the file cannot be read, the address stays empty and the port check below reports it.
    std::getline(in, address);
  }
  const auto colon = address.rfind(':');
  const int port = colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
  if (port <= 0)
    throw std::runtime_error(
        "no stand-in control endpoint: set QUENVIRA_STAND_IN_CONTROL or "
        "QUENVIRA_STAND_IN_CONTROL_FILE (tools/stand-in-service/control_main.cpp)");
  return port;
}

// One request on a fresh connection, read until the server closes it.
Answer Call(const std::string& method, const std::string& target, const std::string& body = {}) {
  StartWinsock();
  Socket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(ControlPort()));
  // The connection goes to loopback whatever host the configured address names.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s.get() == INVALID_SOCKET ||
      ::connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot reach the stand-in control endpoint");
  // "Connection: close" is what ends the read loop below; on a kept-alive connection recv would
  // wait for more data. The content length counts bytes, which is what size() returns.
  const std::string head = method + " " + target +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                           "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  const std::string request = head + body;
  // send may accept only part of the data, so the loop continues from the first unsent byte.
  for (std::size_t sent = 0; sent < request.size();) {
    const int n =
        ::send(s.get(), request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n <= 0) throw std::runtime_error("cannot send to the stand-in control endpoint");
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buffer[16384];
  for (;;) {
    const int n = ::recv(s.get(), buffer, sizeof buffer, 0);
    if (n < 0) throw std::runtime_error("cannot read from the stand-in control endpoint");
    // Zero means the server closed its side, so the answer is complete.
    if (n == 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
  }
  const auto end = response.find("\r\n\r\n");
  // In "HTTP/1.1 200 OK" the first space comes just before the status, where atoi starts and stops
  // again at the next space. A first space beyond the end of the headers means there is no status
  // line to read.
  const auto space = response.find(' ');
  if (end == std::string::npos || space == std::string::npos || space > end)
    throw std::runtime_error("bad answer from the stand-in control endpoint");
  Answer answer{std::atoi(response.c_str() + space + 1), response.substr(end + 4)};
  // Any status but 200 becomes an exception, so callers only ever parse the body of a success.
  if (answer.Status != 200)
    throw std::runtime_error("stand-in control: " + method + " " + target + ": " +
                             std::to_string(answer.Status) + " " + answer.Body);
  return answer;
}

// Percent-encodes a query value byte by byte, so "a b&c" becomes "a%20b%26c" and the ampersand
// cannot start another parameter. Slashes stay as they are, which keeps request paths readable.
std::string Encode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // isalnum is undefined for negative values, and a negative char would also index outside the
    // digits table.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

// The native stand-in's own file names, as this Windows program opens them (Wine's Z: drive).
std::string WindowsPath(std::string unixPath) {
  // An empty path, as when there is no CA file, stays empty instead of turning into a bare drive
  // name. A path such as /tmp/x/ca.pem gets backslashes and the Z: prefix.
  if (unixPath.empty() || unixPath.front() != '/') return unixPath;
  for (auto& c : unixPath)
    if (c == '/') c = '\\';
  return "Z:" + unixPath;
}

}  // namespace

// Holds the remote service's id and what its last start reported, so the plain getters need no
// network call. An id of 0 means that no remote service has been created yet.
struct StandInService::Impl {
  int id = 0;
  int port = 0;
  std::string baseUrl;
  std::string caPath;

  // With id 3 the action "requests" gives "/services/3/requests". An action may carry its own
  // query string.
  std::string Path(const std::string& action) const {
    return "/services/" + std::to_string(id) + "/" + action;
  }
  // Drops the answer's body, but a failure still surfaces, because Call throws.
  void Post(const std::string& action, const std::string& body = "{}") const {
    Call("POST", Path(action), body);
  }
};

StandInService::StandInService() : impl_(std::make_unique<Impl>()) {}

// Deletes the remote service if one was created. Exceptions are swallowed because one leaving a
// destructor would end the program.
StandInService::~StandInService() {
  if (impl_->id == 0) return;
  try {
    Call("DELETE", "/services/" + std::to_string(impl_->id));
  } catch (...) {
  }
}

// The first start creates the remote service and later ones restart the same id, so this object
// keeps addressing one service throughout.
void StandInService::Start(const StandInOptions& options) {
  const auto body = control::OptionsToJson(options);
  const auto answer =
      impl_->id == 0 ? Call("POST", "/services", body) : Call("POST", impl_->Path("start"), body);
  const auto started = detail::ParseJson(answer.Body);
  if (!started || !started->IsObject())
    throw std::runtime_error("stand-in control: bad start answer");
  // An answer without an id keeps the one already known.
  impl_->id = static_cast<int>(started->IntegerOf("id").value_or(impl_->id));
  impl_->port = static_cast<int>(started->IntegerOf("port").value_or(0));
  impl_->baseUrl = started->StringOf("baseUrl").value_or("");
  impl_->caPath = WindowsPath(started->StringOf("caCertificatePath").value_or(""));
}

// Does nothing before the first Start. The id is kept, so the log can still be requested
// afterwards and Start can be called again.
void StandInService::Stop() {
  if (impl_->id != 0) impl_->Post("stop");
}

int StandInService::Port() const {
  return impl_->port;
}
std::string StandInService::BaseUrl() const {
  return impl_->baseUrl;
}
std::string StandInService::CaCertificatePath() const {
  return impl_->caPath;
}

// This call and those below address the service by id, so Start has to come first; before it the
// target would name service 0.
void StandInService::Script(const std::string& path, ScriptedAnswer answer) {
  impl_->Post("script", control::AnswerToJson(path, answer));
}

void StandInService::FailNext(int count, int status, const std::string& path, std::string body) {
  // The body travels as hex, so bytes that JSON text cannot carry directly still get through.
  impl_->Post("fail-next", detail::ObjectWriter()
                               .Integer("count", count)
                               .Integer("status", status)
                               .String("path", path)
                               .String("bodyHex", control::Hex(body))
                               .Finish());
}

void StandInService::ClearScripts() {
  impl_->Post("clear-scripts");
}

std::vector<ReceivedRequest> StandInService::Requests() const {
  return control::RequestsFromJson(Call("GET", impl_->Path("requests")).Body);
}

std::vector<ReceivedRequest> StandInService::RequestsTo(const std::string& path) const {
  // The path is a value inside the query here, so it must be encoded, unlike the action name
  // before it.
  return control::RequestsFromJson(Call("GET", impl_->Path("requests?path=" + Encode(path))).Body);
}

void StandInService::ClearRequests() {
  impl_->Post("clear-requests");
}

void StandInService::AddWallet(const WalletConfig& wallet) {
  impl_->Post("wallet", control::WalletToJson(wallet));
}

void StandInService::SetPrice(const std::string& feature, const std::string& price) {
  impl_->Post("price",
              detail::ObjectWriter().String("feature", feature).String("price", price).Finish());
}

std::optional<std::string> StandInService::WalletBalance(const std::string& license_key) const {
  const auto answer =
      detail::ParseJson(Call("GET", impl_->Path("balance?key=" + Encode(license_key))).Body);
  if (!answer || !answer->IsObject()) throw std::runtime_error("stand-in control: bad balance");
  // Yields nothing when the answer is an object without a balance text, which is not treated as an
  // error.
  return answer->StringOf("balance");
}

std::vector<std::string> StandInService::CountedEventIds(const std::string& license_key) const {
  const auto answer =
      detail::ParseJson(Call("GET", impl_->Path("counted?key=" + Encode(license_key))).Body);
  // ids points into the parsed answer, so answer has to stay alive until the loop has finished. An
  // unparsable answer and a missing list end in the same error.
  const detail::JsonValue* ids = answer ? answer->Find("ids") : nullptr;
  if (ids == nullptr || !ids->IsArray()) throw std::runtime_error("stand-in control: bad ids");
  std::vector<std::string> result;
  for (const auto& id : ids->Items)
    result.push_back(id.Text);
  return result;
}

std::size_t StandInService::DebitedOperations(const std::string& license_key) const {
  const auto answer =
      detail::ParseJson(Call("GET", impl_->Path("debited?key=" + Encode(license_key))).Body);
  if (!answer || !answer->IsObject()) throw std::runtime_error("stand-in control: bad count");
  // A missing count reads as zero; only an answer that is not an object throws.
  return static_cast<std::size_t>(answer->IntegerOf("count").value_or(0));
}

}  // namespace quenvira::standin
