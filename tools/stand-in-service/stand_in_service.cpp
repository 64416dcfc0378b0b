/*
 * Runs an HTTP or HTTPS server on loopback that plays the usage and metering endpoints and can be
 * told to misbehave. A worker thread enters Handle, where Record logs the request and picks a
 * scripted answer, a queued failure or a random fault, and Route applies the request to the ledger
 * if that choice allows it. Start binds before it launches the listener thread; Stop wakes waiting
 * handlers and joins that thread, after which Start may be called again. The ledger locks itself,
 * while scripts, failures, log and fault state share the mutex in Impl.
 */
#include "stand_in_service.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "connection_sockets.h"
#include "json_lite.h"
#include "ledger.h"
#include "throwaway_ca.h"

namespace quenvira::standin {
namespace {

// A loopback address, so only programs on this machine can connect.
constexpr const char* kHost = "127.0.0.1";
// Each kept-alive connection holds a worker, so leave room for pooled clients and slow scripts.
constexpr std::size_t kWorkers = 64;

// Keeps a missing parameter apart from an empty one: "?from=" gives an empty string, no "from" at
// all gives nullopt.
std::optional<std::string> Param(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

std::filesystem::path MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "stand-in-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs the writable string, which
  // afterwards holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
  return pattern;
}

// Writing to a connection the client already closed must not end the process.
void IgnoreBrokenPipes() {
  struct sigaction current {};
  // Only the default action is replaced, so a handler that the host program installed itself stays
  // in force.
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    std::signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<httplib::Server> MakeHttpsServer(const detail::ThrowawayCertificates& certs) {
  auto read = [](const std::string& pem) {
    // The BIO reads straight from the string without copying it, so the certificates must outlive
    // the parsing below.
    return std::unique_ptr<BIO, decltype(&BIO_free)>(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  };
  auto cert_bio = read(certs.ServerCertificatePem);
  auto key_bio = read(certs.ServerKeyPem);
  X509* cert = PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr);
  std::unique_ptr<httplib::Server> server;
  // If either part failed to parse, server stays null and the check below throws, after both
  // objects have been freed. Freeing a null pointer is harmless in OpenSSL.
  if (cert != nullptr && key != nullptr) server = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);  // the TLS context holds its own references
  EVP_PKEY_free(key);
  if (!server || !server->is_valid()) throw std::runtime_error("cannot set up the TLS server");
  return server;
}

}  // namespace

// Lives behind a unique_ptr, so its address stays fixed and the handlers can keep a raw pointer to
// it.
struct StandInService::Impl {
  // One FailNext order. An empty Path matches every request, and the entry is erased once
  // Remaining reaches zero.
  struct Failure {
    int Remaining = 0;
    int Status = 0;
    std::string Path;
    std::string Body;
  };

  detail::Ledger ledger;
  // Non-null exactly between a successful Start and the following Stop, which is how both tell
  // whether the service is running.
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;
  bool https = false;
  std::string api_key;
  bool record_requests = true;
  std::filesystem::path temp_folder;
  std::string ca_path;

  mutable std::mutex mutex;  // scripts, failures, log, stopping
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, std::deque<ScriptedAnswer>> scripts;
  std::vector<Failure> failures;
  std::vector<ReceivedRequest> log;
  std::optional<FaultMode> fault_mode;
  // Seeded by SetFaultMode, so the same seed and the same order of requests give the same faults.
  std::mt19937_64 fault_random;
  FaultCounts fault_counts;

  std::optional<ScriptedAnswer> Record(const httplib::Request& req, const std::string& path);
  std::optional<ScriptedAnswer> NextFault();  // under mutex
  detail::Answer Route(const httplib::Request& req);
  void Handle(const httplib::Request& req, httplib::Response& res);
  void Drop(const httplib::Request& req) const;
  bool WaitOrStop(std::chrono::milliseconds delay);
};

// Logs the request and decides what overrides the normal answer: first the oldest script for this
// exact path, then the oldest matching failure, then the fault mode. Logging and choosing happen
// under one lock, so the order of the log matches the order in which scripts are used up.
std::optional<ScriptedAnswer> StandInService::Impl::Record(const httplib::Request& req,
                                                           const std::string& path) {
  // The copy is made before taking the lock, so a large body does not hold up other workers.
  std::optional<ReceivedRequest> entry;
  if (record_requests) {
    entry.emplace();
    entry->Method = req.method;
    entry->Path = path;
    if (auto q = req.target.find('?'); q != std::string::npos)
      entry->Query = req.target.substr(q + 1);
    entry->Headers.assign(req.headers.begin(), req.headers.end());
    entry->Body = req.body;
    entry->RemotePort = req.remote_port;
  }

  std::lock_guard lock(mutex);
  if (entry) log.push_back(std::move(*entry));
  if (auto it = scripts.find(path); it != scripts.end() && !it->second.empty()) {
    ScriptedAnswer answer = std::move(it->second.front());
    it->second.pop_front();
    return answer;
  }
  for (auto it = failures.begin(); it != failures.end(); ++it) {
    if (!it->Path.empty() && it->Path != path) continue;
    // The answer is built before the erase, which invalidates the iterator. With FailNext(2, 503,
    // ...) Remaining goes from 2 to 1 to 0, so the second match removes the entry.
    ScriptedAnswer answer = ScriptedAnswer::Reply(it->Status, it->Body);
    if (--it->Remaining <= 0) failures.erase(it);
    return answer;
  }
  // Log uploads are exempt: they get no random fault, are not counted and use up no random number,
  // so they do not shift the sequence for other requests.
  if (fault_mode && path != "/api/sdk/logs") return NextFault();
  return std::nullopt;
}

// Draws one number per request and lays the chances end to end over the range 0 to 1. With 0.1 for
// dropping and 0.2 for delaying, a roll of 0.25 falls to 0.15 and then to about -0.05, so the
// request is delayed. If the chances add up to more than 1, the later kinds lose out.
std::optional<ScriptedAnswer> StandInService::Impl::NextFault() {
  const FaultMode& mode = *fault_mode;
  ++fault_counts.Requests;
  double roll = std::uniform_real_distribution<double>(0.0, 1.0)(fault_random);
  const auto hit = [&roll](double chance) {
    roll -= chance;
    return roll < 0;
  };
  if (hit(mode.DropAfterCommit)) {
    ++fault_counts.Dropped;
    return ScriptedAnswer::DropAfterCommit();
  }
  if (hit(mode.DelayPastTimeout)) {
    ++fault_counts.Delayed;
    return ScriptedAnswer::Delayed(mode.Delay);
  }
  if (hit(mode.Unavailable)) {
    ++fault_counts.Unavailable;
    // Uses the ledger's error envelope, so the client sees the same body shape as for the
    // service's own errors.
    return ScriptedAnswer::Reply(
        503, detail::Ledger::Error(503, "ServiceUnavailable", "The service is unavailable.").Body);
  }
  if (hit(mode.RateLimited)) {
    ++fault_counts.RateLimited;
    return ScriptedAnswer::Reply(
        429, detail::Ledger::Error(429, "RateLimited", "Too many requests.").Body);
  }
  if (hit(mode.CutMidBody)) {
    ++fault_counts.Cut;
    return ScriptedAnswer::CutAfterCommit();
  }
  ++fault_counts.Clean;
  return std::nullopt;
}

// Checks the key before the path, so a wrong key gets 401 even for an unknown endpoint. An empty
// configured key turns the check off.
detail::Answer StandInService::Impl::Route(const httplib::Request& req) {
  if (!api_key.empty() && req.get_header_value("X-API-KEY") != api_key)
    return detail::Ledger::Error(401, "Unauthorized", "The API key is not valid.");
  const std::string& path = req.path;
  const bool get = req.method == "GET";
  const bool post = req.method == "POST";
  const std::string license = req.get_header_value("X-License-Key");
  if (path == "/api/usage/v1/app/events" && post) return ledger.RecordEvents(license, req.body);
  if (path == "/api/usage/v1/app/usage" && get)
    return ledger.Usage(license, Param(req, "from"), Param(req, "to"));
  if (path == "/api/meter/consume" && post) return ledger.Consume(req.body);
  if (path == "/api/meter/balance" && get) return ledger.GetBalance(license);
  if (path == "/api/sdk/logs" && post) {
    // The entry is parsed only to see that it is JSON; its content is not stored in the ledger.
    if (!detail::ParseJson(req.body))
      return detail::Ledger::Error(400, "InvalidRequest", "The log entry is not JSON.");
    return {200, R"({"success":true,"message":null,"data":{"received":true},"errors":[]})"};
  }
  // A known path arriving here failed the method tests above, so it gets 405: a GET on
  // /api/meter/consume, for example. Everything else is a 404.
  for (const char* known : {"/api/usage/v1/app/events", "/api/usage/v1/app/usage",
                            "/api/meter/consume", "/api/meter/balance", "/api/sdk/logs"})
    if (path == known)
      return detail::Ledger::Error(405, "MethodNotAllowed", "This method is not served here.");
  return detail::Ledger::Error(404, "NotFound", "No such endpoint.");
}

// Cuts the client's connection without an answer. A TLS request knows its own socket, while for a
// plain one it is looked up by the two port numbers.
void StandInService::Impl::Drop(const httplib::Request& req) const {
  int fd = -1;
  if (req.ssl != nullptr) {
    fd = SSL_get_fd(req.ssl);
  } else if (auto found = detail::FindConnectionSockets(port, req.remote_port); !found.empty()) {
    fd = found.front();
  }
  // The server then fails to write the answer and closes the connection.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Returns true when the full delay has passed and false when the service is stopping. The
// predicate also covers spurious wakeups and a stop that was set before the wait began.
bool StandInService::Impl::WaitOrStop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex);
  return !wake.wait_for(lock, delay, [this] { return stopping; });
}

// Works in a fixed order: record, route, delay, then drop, cut or answer. Since routing comes
// before the delay, a client that times out and retries meets a ledger that already holds its
// first request.
void StandInService::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  // Scripts and log entries are matched without the query. With no question mark, find returns
  // npos and substr keeps the whole target.
  const std::string path = req.target.substr(0, req.target.find('?'));
  const std::optional<ScriptedAnswer> script = Record(req, path);

  detail::Answer answer;
  std::string content_type = "application/json; charset=utf-8";
  const bool scripted_status = script && script->Status != 0;
  // A plain scripted status skips the ledger, so a simulated 503 changes nothing. Drops and cut
  // bodies are routed first, because they imitate a request that took effect but whose answer was
  // lost.
  if (!scripted_status || script->ApplyToState || script->DropConnection || script->CutMidBody)
    answer = Route(req);
  if (scripted_status) {
    // Replaces the routed answer if there was one; its effect on the ledger remains.
    answer = {script->Status, script->Body};
    content_type = script->ContentType;
  }
  // A wait that is broken off by Stop ends in a dropped connection, so the handler does not hold
  // up the shutdown.
  if (script && script->Delay.count() > 0 && !WaitOrStop(script->Delay)) {
    Drop(req);
    return;
  }
  if (script && script->DropConnection) {
    Drop(req);
    return;
  }
  if (script && script->CutMidBody) {
    // The headers promise the whole body; the provider writes half and ends the connection.
    auto body = std::make_shared<std::string>(std::move(answer.Body));
    res.status = answer.Status;
    // The provider runs after Handle has returned, so the lambda shares ownership of the body. Of
    // a 101-byte body it writes 50 bytes, and returning false then ends the connection.
    res.set_content_provider(body->size(), content_type,
                             [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write(body->data(), body->size() / 2);
                               return false;
                             });
    return;
  }
  res.status = answer.Status;
  if (!scripted_status) {
    res.set_content(answer.Body, content_type);
    return;
  }
  for (const auto& [name, value] : script->Headers)
    res.set_header(name, value);
  // With neither a size nor the endless flag the script's own text is the body.
  if (script->BodyBytes == 0 && !script->EndlessBody) {
    res.set_content(answer.Body, content_type);
    return;
  }
  // A made body: chunk by chunk, never held whole, and given up when the service stops.
  const std::uint64_t total = script->BodyBytes;
  const auto pause = script->ChunkPause;
  // Captures copies of total and pause, because script is gone by the time the server calls this.
  // The pointer to Impl stays valid because Stop joins the listener before Impl is destroyed.
  auto provide = [this, total, pause](std::size_t offset, httplib::DataSink& sink) {
    static const std::string chunk(64 * 1024, 'x');
    if (pause.count() > 0 && !WaitOrStop(pause)) return false;
    {
      // Needed besides the wait above, which is skipped when there is no pause; without this check
      // an endless body would never notice a stop.
      std::lock_guard lock(mutex);
      if (stopping) return false;
    }
    std::size_t n = chunk.size();
    // Trims the last chunk: a total of 100000 goes out as 65536 and then 34464 bytes. A total of 0
    // sets no limit.
    if (total != 0) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, total - offset));
    return sink.write(chunk.data(), n);
  };
  if (script->EndlessBody) {
    // An endless body has no length to announce, so it is sent with chunked encoding. The mutable
    // lambda counts the bytes itself and carries the count from call to call.
    res.set_chunked_content_provider(
        content_type,
        [provide, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
          const bool more = provide(sent, sink);
          sent += 64 * 1024;
          return more;
        });
  } else {
    res.set_content_provider(static_cast<std::size_t>(total), content_type,
                             [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return provide(offset, sink);
                             });
  }
}

StandInService::StandInService() : impl_(std::make_unique<Impl>()) {}

// Stopping here matters because destroying a thread that is still joinable would terminate the
// program.
StandInService::~StandInService() {
  Stop();
}

void StandInService::Start(const StandInOptions& options) {
  // One object runs one server at a time. Ledger, scripts and log belong to Impl and not to the
  // server, so they carry over when Start follows a Stop.
  if (impl_->server) throw std::runtime_error("the stand-in service is already running");
  for (const auto& wallet : options.Wallets)
    impl_->ledger.AddWallet(wallet);
  for (const auto& [feature, price] : options.Prices)
    impl_->ledger.SetPrice(feature, price);
  IgnoreBrokenPipes();

  std::unique_ptr<httplib::Server> server;
  impl_->https = options.Https;
  impl_->api_key = options.ApiKey;
  impl_->record_requests = options.RecordRequests;
  if (options.Https) {
    // Each HTTPS start makes new certificates, so clients must read the CA path again after a
    // restart. Only the CA certificate is written to disk here; the server's key is passed on in
    // memory.
    const detail::ThrowawayCertificates certs = detail::MakeThrowawayCertificates();
    impl_->temp_folder = MakeTempFolder();
    impl_->ca_path = (impl_->temp_folder / "ca.pem").string();
    std::ofstream(impl_->ca_path, std::ios::binary) << certs.CaCertificatePem;
    server = MakeHttpsServer(certs);
  } else {
    server = std::make_unique<httplib::Server>();
  }

  // Without TCP_NODELAY every answer waits for the peer's delayed ACK. Accepted sockets
  // inherit the option from the listening socket.
  server->set_tcp_nodelay(true);
  // This hook replaces the library's default one, so SO_REUSEADDR has to be set here as well; it
  // lets a restart bind a port whose old connections are still winding down.
  server->set_socket_options([](socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  });
  // High enough that the server does not end a client's pooled connection because of its request
  // count.
  server->set_keep_alive_max_count(100000);
  // The server takes ownership of the returned pool.
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Handle(req, res);
  };
  // One catch-all handler for every path, so requests to unknown endpoints are logged and
  // scriptable too and get their 404 from Route.
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Patch(".*", handler);
  server->Delete(".*", handler);

  // Binding happens on the calling thread, so a taken port is reported as an exception and the
  // real port is known when Start returns.
  const int port = options.Port == 0
                       ? server->bind_to_any_port(kHost)
                       : (server->bind_to_port(kHost, options.Port) ? options.Port : -1);
  if (port <= 0) {
    std::error_code ec;
    // Cleans up here because server has not been stored yet, so a later Stop would return early
    // and leave the folder behind.
    if (!impl_->temp_folder.empty()) std::filesystem::remove_all(impl_->temp_folder, ec);
    impl_->temp_folder.clear();
    impl_->ca_path.clear();
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(options.Port));
  }
  {
    std::lock_guard lock(impl_->mutex);
    // Cleared before the listener starts, or the waits and made bodies after a restart would give
    // up at once.
    impl_->stopping = false;
  }
  impl_->port = port;
  impl_->server = std::move(server);
  impl_->listener = std::thread([s = impl_->server.get()] { s->listen_after_bind(); });
  // A stop that comes before the accept loop runs would be ignored and the join would hang.
  for (int i = 0; i < 5000 && !impl_->server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Does nothing when not running, so it may be called repeatedly. The order matters: first release
// the handlers that wait, then stop accepting, cut the open connections, and only then join.
void StandInService::Stop() {
  if (!impl_->server) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex, so a handler cannot check the flag, miss the notification and then
    // sleep through its whole delay.
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server->stop();
  // Idle kept-alive connections would otherwise hold their workers until the keep-alive wait ends.
  for (int fd : detail::FindConnectionSockets(impl_->port))
    ::shutdown(fd, SHUT_RDWR);
  // The listener uses the server through a raw pointer, so it must have ended before the reset
  // below.
  if (impl_->listener.joinable()) impl_->listener.join();
  impl_->server.reset();
  std::error_code ec;
  if (!impl_->temp_folder.empty()) std::filesystem::remove_all(impl_->temp_folder, ec);
  impl_->temp_folder.clear();
  impl_->ca_path.clear();
}

// After Stop this still returns the last bound port.
int StandInService::Port() const {
  return impl_->port;
}

std::string StandInService::BaseUrl() const {
  return std::string(impl_->https ? "https" : "http") + "://" + kHost + ":" +
         std::to_string(impl_->port) + "/api";
}

// Empty without HTTPS and again after Stop, which deletes the file.
std::string StandInService::CaCertificatePath() const {
  return impl_->ca_path;
}

// Answers queue up per path and each serves one request, oldest first. The path must match exactly
// and without a query, for example "/api/meter/consume".
void StandInService::Script(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[path].push_back(std::move(answer));
}

void StandInService::FailNext(int count, int status, const std::string& path, std::string body) {
  // Record lowers the counter only after choosing an entry, so an entry with a count of 0 would
  // still fail one request.
  if (count <= 0) return;
  std::lock_guard lock(impl_->mutex);
  impl_->failures.push_back({count, status, path, std::move(body)});
}

// Clears queued failures as well as scripts, but leaves the fault mode on.
void StandInService::ClearScripts() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
  impl_->failures.clear();
}

void StandInService::SetFaultMode(std::optional<FaultMode> mode) {
  std::lock_guard lock(impl_->mutex);
  // Switching on reseeds the generator and zeroes the counts. Switching off keeps the counts, so
  // Faults can still be read after a run.
  if (mode) {
    impl_->fault_random.seed(mode->Seed);
    impl_->fault_counts = {};
  }
  impl_->fault_mode = mode;
}

FaultCounts StandInService::Faults() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->fault_counts;
}

// Returns a copy made under the lock, so the caller can walk it while workers go on logging.
std::vector<ReceivedRequest> StandInService::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<ReceivedRequest> StandInService::RequestsTo(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<ReceivedRequest> out;
  for (const auto& r : impl_->log)
    if (r.Path == path) out.push_back(r);
  return out;
}

void StandInService::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

// This and the ledger calls below do not take the Impl mutex, since the ledger has its own, and
// they work whether or not the server is running.
void StandInService::AddWallet(const WalletConfig& wallet) {
  impl_->ledger.AddWallet(wallet);
}

void StandInService::SetPrice(const std::string& feature, const std::string& price) {
  impl_->ledger.SetPrice(feature, price);
}

std::size_t StandInService::DebitedOperations(const std::string& license_key) const {
  return impl_->ledger.OperationCount(license_key);
}

std::optional<std::string> StandInService::WalletBalance(const std::string& license_key) const {
  return impl_->ledger.Balance(license_key);
}

std::vector<std::string> StandInService::CountedEventIds(const std::string& license_key) const {
  return impl_->ledger.CountedEventIds(license_key);
}

}  // namespace quenvira::standin
