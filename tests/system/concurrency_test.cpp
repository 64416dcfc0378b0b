// Many threads at once on the C interface: creating, calling, disposing and re-creating clients
// with other endpoints and logging choices, freeing replies on other threads than the ones that
// got them, and disposing of handles that other threads are calling. Every reply must be a
// well-formed reply object; under ThreadSanitizer the run must report nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "stand_in_service.h"
#include "stand_in_wallet.h"
#include "system_fixture.h"

namespace quenvira::test {
namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 64;
constexpr int kRounds = 25;
constexpr auto kTimeLimit = 90s;  // a bound, not a measure: the run stops early past it

// The reply of any export: ASCII JSON object, "ok" first; an error has exactly code and message,
// and a network error its detail after them.
std::string ReplyFault(const char* reply) {
  if (!reply) return "NULL reply";
  const std::string text(reply);
  for (unsigned char c : text)
    if (c > 0x7F) return "not ASCII: " + text;
  JsonValue root;
  try {
    root = ParseJson(text);
  } catch (const std::exception&) {
    return "not JSON: " + text;
  }
  const auto& members = root.Members();
  if (!root.IsObject() || members.empty() || members[0].first != "ok" ||
      !members[0].second.IsBool())
    return "no leading ok: " + text;
  if (!members[0].second.AsBool()) {
    const JsonValue* error = root.Find("error");
    const JsonValue* code = error ? error->Find("code") : nullptr;
    const bool network = code && code->IsString() && code->Text() == "NetworkError";
    const std::size_t expected = network ? 3 : 2;
    if (members.size() != 2 || !error || error->Members().size() != expected || !code ||
        !error->Find("message") || (network && !error->Find("detail")))
      return "error reply shape: " + text;
  }
  return {};
}

std::string ErrorCode(const std::string& text) {
  const JsonValue root = Parse(text);
  const JsonValue* error = root.Find("error");
  return error && error->Find("code") ? error->Find("code")->Text() : std::string();
}

// Replies handed from the thread that got them to another that checks and frees them.
class ReplyPost {
 public:
  void Push(char* reply) {
    std::lock_guard guard(lock_);
    replies_.push_back(reply);
  }
  // Checks and frees what is there; the number freed.
  int Drain(std::atomic<int>& faults) {
    std::deque<char*> taken;
    {
      std::lock_guard guard(lock_);
      taken.swap(replies_);
    }
    for (char* reply : taken) {
      if (const std::string fault = ReplyFault(reply); !fault.empty()) {
        ++faults;
        ADD_FAILURE() << fault;
      }
      qv_free(reply);
    }
    return static_cast<int>(taken.size());
  }

 private:
  std::mutex lock_;
  std::deque<char*> replies_;
};

TEST(Concurrency, SixtyFourThreadsCreateCallDisposeAndFreeAcrossThreads) {
  SystemEnvironment environment(5000ms);
  detail::SetRetryDelayForTesting([](std::chrono::milliseconds, const std::stop_token&) {});
  CapturedConsole console(environment.Root() / "console.txt");
  standin::StandInOptions options;
  for (const char* key : {"CONC-KEY-0001", "CONC-KEY-0002"})
    options.Wallets.push_back(Wallet(key, "1000000.00"));
  options.Prices["export"] = "0.01";
  standin::StandInService first, second;
  first.Start(options);
  second.Start(options);
  const std::vector<std::string> endpoints = {first.BaseUrl(), second.BaseUrl(),
                                              "http://127.0.0.1:9/api"};

  ReplyPost post;
  std::atomic<int> faults{0}, calls{0}, freed{0}, raced{0}, goneAnswers{0};
  std::atomic<qv_handle> shared[kThreads] = {};  // a handle each thread lets the others call
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      const auto call = [&](char* reply) {
        ++calls;
        post.Push(reply);
      };
      for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        const std::string options =
            std::string(R"({"licenseKey":"CONC-KEY-000)") + std::to_string(1 + random() % 2) +
            R"(","apiKey":"conc-app-key","serverEndpoint":")" + endpoints[random() % 3] +
            (random() % 2 ? R"(","enableLogging":true})" : R"("})");
        char* created = qv_client_create(options.c_str());
        const std::string createdText = created ? created : "";
        call(created);
        const JsonValue reply = Parse(createdText);
        if (!IsOk(reply)) continue;
        const qv_handle handle = std::stoll(reply.Find("handle")->Text());
        shared[t] = handle;

        // Calls on this client and on whatever client a neighbour offers; the neighbour may be
        // disposing of it at this moment.
        for (int k = 0; k < 3; ++k) {
          const qv_handle target = k == 1 ? shared[(t + 1) % kThreads].load() : handle;
          const std::string op = "op-" + std::to_string(t) + "-" + std::to_string(round);
          char* answer = nullptr;
          switch (random() % 4) {
            case 0:
              answer = qv_client_report_usage(
                  target, (R"([{"eventId":")" + op + R"(-e","inputTokens":5}])").c_str());
              break;
            case 1:
              answer = qv_client_usage(target, nullptr);
              break;
            case 2:
              answer = qv_client_meter_consume(
                  target, (R"({"feature":"export","operationId":")" + op + R"("})").c_str());
              break;
            default:
              answer = qv_client_meter_balance(target);
              break;
          }
          if (k == 1 && answer && ErrorCode(answer) == "InvalidHandle") ++goneAnswers;
          if (k == 1) ++raced;
          call(answer);
        }
        shared[t] = 0;
        char* disposed = qv_client_dispose(handle);
        if (!disposed || ErrorCode(disposed) != "") {
          ++faults;
          ADD_FAILURE() << "dispose of a live handle: " << (disposed ? disposed : "NULL");
        }
        call(disposed);
        call(qv_client_dispose(handle));              // the second time: InvalidHandle, well-formed
        if (t % 8 == 0) freed += post.Drain(faults);  // some threads free the others' replies
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  freed += post.Drain(faults);
  console.Restore();
  first.Stop();
  second.Stop();

  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(freed.load(), calls.load());
  std::printf(
      "concurrency: %d threads, %d replies (all freed on other threads or at the end), "
      "%d calls on a neighbour's handle (%d found it gone)\n",
      kThreads, calls.load(), raced.load(), goneAnswers.load());
}

}  // namespace
}  // namespace quenvira::test
