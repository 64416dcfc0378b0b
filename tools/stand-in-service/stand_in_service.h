#pragma once

// A small HTTP service on 127.0.0.1 that answers like the vendor's service: usage events counted
// once per id, usage totals, metered wallets with idempotent debits, balances and log uploads.
// Tests script its answers and read back what it received.
//
//   quenvira::standin::StandInService service;
//   quenvira::standin::StandInOptions options;
//   options.Wallets.push_back({.LicenseKey = "KEY-1", .Balance = "10.00"});
//   options.Prices["export"] = "2.50";
//   service.Start(options);
//   // ... point the client at service.BaseUrl() ...
//   service.Stop();

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenvira::standin {

// A metered wallet of one license key. Amounts are decimal texts in plain notation ("100.00");
// the scale written back is the scale given.
struct WalletConfig {
  std::string LicenseKey;
  std::string Balance = "0";
  std::string MeteringMode = "Prepaid";
  std::string LicenseId;  // a GUID; empty: one is made up when the wallet is added
  std::optional<std::string> LowBalanceThreshold;
  std::optional<std::string> BalanceUnitLabel;
  std::optional<std::string> PlanName;
  std::optional<std::string> AllowanceAmount;
  std::optional<std::string> AllowancePeriod;
  std::optional<std::string> AllowanceUsed;
  std::optional<std::string> AllowanceRemaining;
  std::optional<std::string> PeriodStart;  // ISO 8601
  std::optional<std::string> NextRenewalAt;
};

struct StandInOptions {
  int Port = 0;        // 0: any free port
  bool Https = false;  // serve TLS with a throwaway CA made at start (see CaCertificatePath)
  std::vector<WalletConfig> Wallets;
  std::map<std::string, std::string> Prices;  // feature name -> price per unit
  std::string ApiKey;                         // when not empty, X-API-KEY must carry it
  bool RecordRequests = true;                 // off for long benchmark runs: the log only grows
};

// Reads a configuration: {"wallets":[{...WalletConfig members in camelCase...}],
// "prices":{"feature":2.50}, "apiKey":"..."}. Throws std::runtime_error naming the fault.
StandInOptions ParseConfig(std::string_view json);
StandInOptions LoadConfigFile(const std::string& path);

// One scripted answer for a path, used once, in the order pushed.
struct ScriptedAnswer {
  int Status = 0;  // 0: the service's own answer; otherwise answer with Status/Body/ContentType
  std::string Body;
  std::string ContentType = "application/json";
  std::chrono::milliseconds Delay{0};  // waited after the request is applied, before answering
  bool ApplyToState = false;           // with a scripted status: still apply the request first
  // Apply the request, then close without any answer. libcurl re-sends a request once, on a
  // new connection, when a reused connection closes before any answer byte: script two drops
  // for a curl client on a kept-alive connection to see the failure.
  bool DropConnection = false;
  // Apply the request, then send the status line, the headers (with the full length) and half
  // of the body, and close the connection.
  bool CutMidBody = false;
  // With a scripted status: extra answer headers (a redirect's Location, ...).
  std::vector<std::pair<std::string, std::string>> Headers;
  // With a scripted status: a body of this many 'x' bytes, made as it is sent, instead of Body.
  std::uint64_t BodyBytes = 0;
  // With a scripted status: a chunked body that never ends (until the client goes or Stop).
  bool EndlessBody = false;
  std::chrono::milliseconds ChunkPause{0};  // between the chunks of a made body

  static ScriptedAnswer Reply(int status, std::string body = {});
  static ScriptedAnswer Redirect(int status, std::string location);
  static ScriptedAnswer Large(std::uint64_t bytes);
  static ScriptedAnswer Endless(std::chrono::milliseconds pause);
  static ScriptedAnswer Delayed(std::chrono::milliseconds delay);
  static ScriptedAnswer DropAfterCommit();
  static ScriptedAnswer CutAfterCommit();
};

// Seeded faults on every path but log uploads, for runs that prove each event is counted and
// each operation debited once whatever happens to the answers. Each request, by chance, is
// applied and its answer dropped, applied and answered only after Delay (past the caller's
// time-out), answered 503 or 429 without being applied, or applied and cut off mid-body; the
// rest are answered cleanly. Scripts and FailNext come first.
struct FaultMode {
  std::uint64_t Seed = 1;
  double DropAfterCommit = 0.30;
  double DelayPastTimeout = 0.05;
  std::chrono::milliseconds Delay{400};
  double Unavailable = 0.05;  // 503
  double RateLimited = 0.05;  // 429
  double CutMidBody = 0.05;
};

// What the fault mode did, request by request.
struct FaultCounts {
  std::int64_t Requests = 0;
  std::int64_t Dropped = 0;
  std::int64_t Delayed = 0;
  std::int64_t Unavailable = 0;
  std::int64_t RateLimited = 0;
  std::int64_t Cut = 0;
  std::int64_t Clean = 0;
};

struct ReceivedRequest {
  std::string Method;
  std::string Path;   // as sent, without the query
  std::string Query;  // raw, still percent-encoded, without "?"
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  int RemotePort = 0;  // tells connections apart

  // The first header of that name, compared without regard to letter case.
  std::optional<std::string> Header(std::string_view name) const;
};

class StandInService {
 public:
  StandInService();
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  // Binds 127.0.0.1 and serves on background threads. Throws std::runtime_error on failure.
  void Start(const StandInOptions& options);
  // Stops serving and closes open connections; state and the request log are kept.
  void Stop();

  int Port() const;
  // "http://127.0.0.1:PORT/api" (https with Https).
  std::string BaseUrl() const;
  // PEM file of the throwaway CA that signed the server certificate; empty without Https.
  std::string CaCertificatePath() const;

  // Scripting; paths are full request paths such as "/api/meter/consume".
  void Script(const std::string& path, ScriptedAnswer answer);
  // The next count requests (to path, or to any path when empty) get status with body.
  void FailNext(int count, int status, const std::string& path = {}, std::string body = {});
  void ClearScripts();
  // None turns the fault mode off; the counts stay until the next mode is set.
  void SetFaultMode(std::optional<FaultMode> mode);
  FaultCounts Faults() const;

  std::vector<ReceivedRequest> Requests() const;
  std::vector<ReceivedRequest> RequestsTo(const std::string& path) const;
  void ClearRequests();

  // State, for set-up and checks.
  void AddWallet(const WalletConfig& wallet);  // replaces a wallet of the same key
  void SetPrice(const std::string& feature, const std::string& price);
  std::optional<std::string> WalletBalance(const std::string& license_key) const;
  // The usage event ids counted for a license key (each once), in the order they were counted.
  std::vector<std::string> CountedEventIds(const std::string& license_key) const;
  // How many distinct operation ids have debited the wallet.
  std::size_t DebitedOperations(const std::string& license_key) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenvira::standin
