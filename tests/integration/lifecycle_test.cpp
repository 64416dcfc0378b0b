// The library inside a host process that exits, unloads it or forks while its background work
// runs. Each test runs the life-cycle host program as a real process against the stand-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "temp_dir.h"

#ifndef QUENVIRA_LIFECYCLE_HOST
#error "QUENVIRA_LIFECYCLE_HOST names the life-cycle host program"
#endif
#if !defined(QUENVIRA_LIBRARY) || !defined(QUENVIRA_TRUST_CA_PRELOAD)
#error "QUENVIRA_LIBRARY and QUENVIRA_TRUST_CA_PRELOAD name the built library and CA shim"
#endif

extern char** environ;

namespace quenvira::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The library under test; QV_LIFECYCLE_LIBRARY may name another build (to compare builds).
std::string Library() {
  const char* other = std::getenv("QV_LIFECYCLE_LIBRARY");
  return other && *other ? other : QUENVIRA_LIBRARY;
}

struct HostRun {
  int ExitCode = -1;  // when it exited
  int Signal = 0;     // when a signal ended it
  bool Hung = false;  // killed after the time limit
  std::string Output;
  bool Clean() const { return !Hung && Signal == 0 && ExitCode == 0; }
};

// One host process in its own folder (its Logs go there), with a private HOME and TMPDIR.
class Host {
 public:
  Host() {
    fs::copy_file(QUENVIRA_LIFECYCLE_HOST, folder_ / "host");
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "tmp");
  }
  const TempDir& Folder() const { return folder_; }

  // For HTTPS runs: the host's curl transfers trust this CA too.
  void TrustCa(const std::string& caFile) { caFile_ = caFile; }

  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), (folder_ / "host").string());
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"HOME=" + (folder_ / "home").string(),
                                 "TMPDIR=" + (folder_ / "tmp").string(), "PATH=/usr/bin:/bin"};
    // The fork child starts threads of its own, which ThreadSanitizer refuses unless told.
    std::string preload, asan = "ASAN_OPTIONS=verify_asan_link_order=0",
                         tsan = "TSAN_OPTIONS=die_after_fork=0";
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("ASAN_OPTIONS=")) asan += ":" + std::string(entry.substr(13));
      if (entry.starts_with("TSAN_OPTIONS=")) tsan += ":" + std::string(entry.substr(13));
      if (entry.starts_with("LD_PRELOAD=")) preload = std::string(entry.substr(11));
    }
    env.push_back(asan);
    env.push_back(tsan);
    if (!caFile_.empty()) {
      env.push_back("QV_TRUST_CA=" + caFile_);
      preload =
          preload.empty() ? QUENVIRA_TRUST_CA_PRELOAD : preload + ":" + QUENVIRA_TRUST_CA_PRELOAD;
    }
    if (!preload.empty()) env.push_back("LD_PRELOAD=" + preload);
    std::vector<char*> envp;
    for (auto& entry : env)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (folder_ / "out.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  HostRun Wait(pid_t pid, std::chrono::seconds limit = 30s) {
    HostRun run;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.Hung = true;
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    if (!run.Hung && WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    if (!run.Hung && WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
    run.Output = ReadFile(folder_ / "out.txt");
    return run;
  }

  HostRun Run(std::vector<std::string> args) { return Wait(Start(std::move(args))); }

 private:
  TempDir folder_;
  std::string caFile_;
};

// The balance call fails with a broken answer, so the client logs an Error and starts an upload.
// curl re-sends once on a new connection when a reused one drops, hence two drops.
void ScriptFailingBalance(standin::StandInService& service) {
  service.Script("/api/meter/balance", standin::ScriptedAnswer::DropAfterCommit());
  service.Script("/api/meter/balance", standin::ScriptedAnswer::DropAfterCommit());
}

TEST(LifeCycle, ExitWithAnHttpsUploadInFlightNeverCrashesOrHangs) {
  standin::StandInOptions options;
  options.Https = true;
  standin::StandInService service;
  service.Start(options);
  // Bounded in count and time; four hosts at a time.
  constexpr int kRuns = 24;
  constexpr int kParallel = 4;
  const auto end = std::chrono::steady_clock::now() + 90s;
  int runs = 0, failed = 0;
  std::string firstFailure;
  while (runs < kRuns && std::chrono::steady_clock::now() < end) {
    std::vector<std::unique_ptr<Host>> hosts;
    std::vector<pid_t> pids;
    for (int i = 0; i < kParallel; ++i) {
      ScriptFailingBalance(service);
      // An upload that is still receiving when the host leaves main.
      service.Script("/api/sdk/logs", standin::ScriptedAnswer::Endless(1ms));
      hosts.push_back(std::make_unique<Host>());
      hosts.back()->TrustCa(service.CaCertificatePath());
      pids.push_back(hosts.back()->Start({"exit", Library(), service.BaseUrl()}));
    }
    for (int i = 0; i < kParallel; ++i) {
      const HostRun run = hosts[i]->Wait(pids[i]);
      ++runs;
      if (!run.Clean()) {
        ++failed;
        if (firstFailure.empty())
          firstFailure = "signal " + std::to_string(run.Signal) + " exit " +
                         std::to_string(run.ExitCode) + (run.Hung ? " hung" : "") + "\n" +
                         run.Output;
      }
    }
    service.ClearScripts();
  }
  EXPECT_EQ(failed, 0) << failed << " of " << runs << " runs; first:\n" << firstFailure;
  // The uploads did reach the service: the exits happened with them under way.
  EXPECT_GE(service.RequestsTo("/api/sdk/logs").size(), static_cast<std::size_t>(runs / 2));
}

TEST(LifeCycle, UnloadWithAnUploadInFlightAndTheTrackerOnKeepsTheCodeAndLeaksNoDescriptors) {
  standin::StandInOptions options;
  options.Wallets.push_back(Wallet("LIFE-KEY-0001", "5.00"));
  standin::StandInService service;
  service.Start(options);
  constexpr int kCycles = 6;
  for (int i = 0; i < kCycles; ++i) {
    ScriptFailingBalance(service);
    service.Script("/api/sdk/logs", standin::ScriptedAnswer::Delayed(300ms));
  }
  Host host;
  WriteFile(host.Folder() / "quenvira.settings.json",
            R"({"Quenvira":{"EnableUsageTracking":true,"UsageSyncIntervalMinutes":1}})");
  // After the last dlclose the delayed answers arrive while the host sleeps.
  const HostRun run =
      host.Run({"unload", Library(), service.BaseUrl(), std::to_string(kCycles), "1500"});
  ASSERT_TRUE(run.Clean()) << "signal " << run.Signal << " exit " << run.ExitCode << "\n"
                           << run.Output;
  EXPECT_NE(run.Output.find("loaded 1"), std::string::npos) << run.Output;
  // The descriptors after the first cycle are all there is: no cycle adds any.
  const auto at = run.Output.find("fds ");
  ASSERT_NE(at, std::string::npos) << run.Output;
  int first = -1, last = -1;
  ASSERT_EQ(std::sscanf(run.Output.c_str() + at, "fds %d %d", &first, &last), 2);
  EXPECT_EQ(first, last) << run.Output;
}

TEST(LifeCycle, AForkChildStartsEmptyAndItsCallsWork) {
  standin::StandInOptions options;
  options.Wallets.push_back(Wallet("LIFE-KEY-0001", "5.00"));
  standin::StandInService service;
  service.Start(options);
  ScriptFailingBalance(service);
  Host host;
  const HostRun run = host.Run({"fork", Library(), service.BaseUrl(), "http://127.0.0.1:1/api"});
  ASSERT_TRUE(run.Clean()) << "signal " << run.Signal << " exit " << run.ExitCode << "\n"
                           << run.Output;
  EXPECT_NE(run.Output.find("child exit 0"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find(R"(child {"ok":true,"balance":{"success":true)"), std::string::npos)
      << run.Output;

  // The child's request came on a connection of its own, not on one the parent opened.
  // The parent's calls ended before the fork, so the last balance request is the child's; the
  // parent's upload of its second failure may still arrive after it.
  auto requests = service.Requests();
  ASSERT_GE(requests.size(), 4u);  // parent: 2 balances (dropped), uploads; child: balance
  std::size_t child = requests.size();
  while (child > 0 && requests[child - 1].Path != "/api/meter/balance")
    --child;
  ASSERT_GE(child, 3u);
  std::set<int> parentPorts;
  for (std::size_t i = 0; i + 1 < child; ++i)
    parentPorts.insert(requests[i].RemotePort);
  EXPECT_EQ(parentPorts.count(requests[child - 1].RemotePort), 0u);

  // The child's failing call started an upload of its own, which ran and logged its outcome.
  std::string logs;
  for (const auto& entry : fs::directory_iterator(host.Folder() / "Logs"))
    logs += ReadFile(entry.path());
  EXPECT_NE(logs.find("Exception occurred while sending log to dashboard server."),
            std::string::npos)
      << logs;
}

}  // namespace
}  // namespace quenvira::test
