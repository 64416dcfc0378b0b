// The library through its C exports next to raw libcurl doing the same HTTP work (a reused easy
// handle, the same request line, headers and body), in one process against a lean loopback server.
// The two sides run interleaved, round by round, so that drift on a shared machine hits both.
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "hand_written_client.h"
#include "lean_server.h"
#include "quenvira/quenvira.h"
#include "raw_client.h"

namespace {

using bench::RawClient;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Sorts a copy, so the caller's rounds keep their order. An odd count gives the middle value (31
// rounds: index 15), an even one the mean of the middle two (8 rounds: indexes 3 and 4). The input
// must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Takes ownership of the reply: the text is copied and the buffer freed before the check, so a
// failed call leaks nothing when this throws. Only the start of the text is compared, so the rest
// of the reply may vary.
std::string TakeReply(char* reply) {
  if (!reply) throw std::runtime_error("the library gave no reply");
  std::string text(reply);
  qv_free(reply);
  if (text.rfind("{\"ok\":true", 0) != 0) throw std::runtime_error("library call failed: " + text);
  return text;
}

// The second field of statm is the resident size in pages. With 4,096-byte pages, 2,560 pages give
// 2,560 x 4 = 10,240 KiB. The figure is for the whole process, the loopback server included.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `work` on `threads` threads at once; the wall time of the slowest.
double Parallel(int threads, const std::function<void(int)>& work) {
  std::vector<std::thread> pool;
  // The clock starts before the threads do, so the cost of creating and joining them is part of
  // the result, for each side alike.
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t)
    pool.emplace_back(work, t);
  for (auto& thread : pool)
    thread.join();
  return Seconds(Clock::now() - start);
}

// Entry i of every filled vector comes from round i. The peer vectors stay empty when no peer is
// given, and must not go to Median then.
struct Sides {
  std::vector<double> library, raw, peer, ratio, peerRatio;  // ratios: library / raw, / peer
};

// Rounds of `library`, `raw` and, when given, `peer`, each round in another order; each returns
// its per-unit figure.
Sides Interleave(int rounds, const std::function<double()>& library,
                 const std::function<double()>& raw, const std::function<double()>& peer = {}) {
  Sides sides;
  const int count = peer ? 3 : 2;
  for (int round = 0; round < rounds; ++round) {
    double figures[3] = {};
    for (int k = 0; k < count; ++k) {
      // Rotates who goes first: with three sides, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and
      // round 2 runs 2, 0, 1. The figure is stored by side, not by position, so the order does not
      // matter afterwards.
      const int side = (round + k) % count;
      figures[side] = side == 0 ? library() : side == 1 ? raw() : peer();
    }
    sides.library.push_back(figures[0]);
    sides.raw.push_back(figures[1]);
    // Divided within the round, where both figures saw much the same machine load. The median of
    // these ratios can therefore differ from the ratio of the two medians printed beside it.
    sides.ratio.push_back(figures[0] / figures[1]);
    if (peer) {
      sides.peer.push_back(figures[2]);
      sides.peerRatio.push_back(figures[0] / figures[2]);
    }
  }
  return sides;
}

// The ids depend only on the position, so every call with the same count gives the same text. That
// is what lets bodies recorded once be compared with later ones.
std::string EventsArgument(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += R"({"eventId":"bench-)" + std::to_string(i) +
            R"(","model":"gpt-mini","inputTokens":1200,"outputTokens":350})";
  }
  return text + "]";
}

// The debit every debit line makes: one operation id, so the service (canned) would replay it.
constexpr char kDebitArgument[] = R"({"feature":"export","operationId":"bench-op-1","quantity":1})";

// A string member's text in a body the library wrote (plain ASCII, no escapes).
std::string MemberText(const std::string& body, const std::string& name) {
  // The pattern includes the colon and the opening quote, so it matches a member with a string
  // value and not a value that happens to equal the name. The text then runs up to the next quote,
  // which is why escapes are ruled out.
  const std::string open = "\"" + name + "\":\"";
  const std::size_t at = body.find(open);
  if (at == std::string::npos) throw std::runtime_error("no " + name + " in " + body);
  const std::size_t start = at + open.size();
  return body.substr(start, body.find('"', start) - start);
}

}  // namespace

int main() {
  // Done before the bench starts any thread, because curl's global setup is not thread-safe in
  // every build.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Declared before the raw clients and the peer, so it is destroyed after them.
  bench::LeanServer server;
  const std::string base = server.BaseUrl();

  TakeReply(qv_client_create(
      ("{\"licenseKey\":\"BENCH-KEY-0001\",\"serverEndpoint\":\"" + base + "\"}").c_str()));
  // The create reply is checked but not read for its handle. The bench counts on the first client
  // of the process getting 1, so no other client may be created ahead of it.
  const qv_handle handle = 1;
  const auto libraryBalance = [&] { TakeReply(qv_client_meter_balance(handle)); };

  // What the library sends, so that the raw side sends the same.
  server.StartRecording();
  libraryBalance();
  // at() throws if nothing was recorded, so a call that never reached the server stops the bench
  // here.
  const auto balanceRecord = server.StopRecording().at(0);
  const std::string events = EventsArgument(10000);
  server.StartRecording();
  TakeReply(qv_client_report_usage(handle, events.c_str()));
  const auto eventRecords = server.StopRecording();
  // The raw side replays these requests one by one, so its work is fixed by how the library splits
  // the report: 10,000 events over 100 requests, 100 each on average. Another count would make the
  // figures stand for something else.
  if (eventRecords.size() != 100) throw std::runtime_error("expected 100 chunks");

  const auto libraryDebit = [&] { TakeReply(qv_client_meter_consume(handle, kDebitArgument)); };
  server.StartRecording();
  libraryDebit();
  const auto debitRecord = server.StopRecording().at(0);

  RawClient rawBalance(base + balanceRecord.Path, balanceRecord.HeaderLines);
  // The path and headers of the first chunk serve for all 100. Their bodies may differ in length
  // because RawClient drops the recorded Content-Length and curl writes the right one.
  RawClient rawEvents(base + eventRecords[0].Path, eventRecords[0].HeaderLines);
  bench::HandWrittenClient peer(base + balanceRecord.Path, balanceRecord.HeaderLines,
                                base + eventRecords[0].Path, eventRecords[0].HeaderLines);

  // The peer does the library's job: the same replies and the same bodies, byte for byte.
  {
    const std::string libraryReply = TakeReply(qv_client_meter_balance(handle));
    if (peer.Balance() != libraryReply)
      throw std::runtime_error("the peer's balance reply differs from the library's:\n" +
                               peer.Balance() + "\n" + libraryReply);
    // Bodies are kept only for this comparison and switched off again below, so that keeping them
    // does not weigh on the peer's timings and allocation counts.
    peer.KeepBodies(true);
    const std::string libraryEvents = TakeReply(qv_client_report_usage(handle, events.c_str()));
    if (peer.Report(events) != libraryEvents)
      throw std::runtime_error("the peer's report reply differs from the library's");
    for (std::size_t i = 0; i < eventRecords.size(); ++i)
      if (peer.SentBodies().at(i) != eventRecords[i].Body)
        throw std::runtime_error("the peer's chunk body differs from the library's");
    peer.KeepBodies(false);
  }
  RawClient rawDebit(base + debitRecord.Path, debitRecord.HeaderLines);
  // The peer builds its own debit body, so it needs the two values that the library put in: they
  // are cut out of the recorded request, and the body check below confirms that the result
  // matches.
  peer.SetDebit(base + debitRecord.Path, debitRecord.HeaderLines,
                MemberText(debitRecord.Body, "licenseKey"),
                MemberText(debitRecord.Body, "hardwareId"));
  const auto peerDebit = [&] { return peer.Debit("export", "bench-op-1", 1); };
  {
    const std::string libraryReply = TakeReply(qv_client_meter_consume(handle, kDebitArgument));
    if (peerDebit() != libraryReply)
      throw std::runtime_error("the peer's debit reply differs from the library's:\n" +
                               peerDebit() + "\n" + libraryReply);
    if (peer.DebitBody() != debitRecord.Body)
      throw std::runtime_error("the peer's debit body differs from the library's:\n" +
                               peer.DebitBody() + "\n" + debitRecord.Body);
  }
  // Not timed: the debit path of each side gets 500 calls first, so that opening connections and
  // other first-use costs stay out of the figures. The balance calls get the same below.
  for (int i = 0; i < 500; ++i) {
    libraryDebit();
    rawDebit.Post(debitRecord.Body);
    peerDebit();
  }

  for (int i = 0; i < 500; ++i) {
    libraryBalance();
    rawBalance.Get();
    peer.Balance();
  }

  // How much a client's own work between requests costs in latency: raw against raw plus a
  // busy wait of BENCH_SPIN_US microseconds after each answer, interleaved as the figures are.
  if (const char* spinText = std::getenv("BENCH_SPIN_US")) {
    // Parsed as a decimal and scaled to nanoseconds before truncation, so fractions count: "2.5"
    // becomes 2,500 ns.
    const auto spin = std::chrono::nanoseconds(static_cast<long>(std::atof(spinText) * 1000));
    const auto block = [&](bool spinning) {
      const auto start = Clock::now();
      for (int i = 0; i < 200; ++i) {
        rawBalance.Get();
        // Without spinning the deadline is the present moment and the wait ends at once. Both
        // variants thus read the clock in the same way, and differ only by the wait itself.
        const auto until = Clock::now() + (spinning ? spin : Clock::duration::zero());
        while (Clock::now() < until) {
        }
      }
      return Seconds(Clock::now() - start) * 1e6 / 200;
    };
    // The library slot holds the spinning variant here and the raw slot the plain one. The printed
    // difference includes the wait: 60 us against 50 us with a 5 us spin means 5 us of added
    // latency on top of the 5 us of work.
    const auto sides = Interleave(
        31, [&] { return block(true); }, [&] { return block(false); });
    std::printf("raw + %s us of work: %.1f us  raw: %.1f us  (+%.1f us per call)\n", spinText,
                Median(sides.library), Median(sides.raw),
                Median(sides.library) - Median(sides.raw));
    return 0;
  }

  // One side alone, for a profiler or strace: BENCH_ONLY=library or raw (one thread), or
  // library16 or raw16 (16 threads, each raw thread with its own handle), or libraryevents or
  // rawevents (twenty 10,000-event reports), or librarydebit, rawdebit or peerdebit (debits).
  if (const char* only = std::getenv("BENCH_ONLY")) {
    const std::string side = only;
    // Unset, zero or not a number all give 0, which makes each branch below use its own default:
    // 20 reports, or 20,000 calls.
    const int calls = std::getenv("BENCH_CALLS") ? std::atoi(std::getenv("BENCH_CALLS")) : 0;
    if (side.ends_with("events")) {
      const bool library = side == "libraryevents";
      const bool byHand = side == "peerevents";
      const int reports = calls > 0 ? calls : 20;
      rusage before{}, after{};
      // Counts this thread only. The server runs in the same process, and its threads' CPU time
      // would otherwise be charged to the client.
      getrusage(RUSAGE_THREAD, &before);
      const auto start = Clock::now();
      for (int call = 0; call < reports; ++call) {
        if (library) {
          TakeReply(qv_client_report_usage(handle, events.c_str()));
        } else if (byHand) {
          peer.Report(events);
        } else {
          for (const auto& record : eventRecords)
            rawEvents.Post(record.Body);
        }
      }
      const double seconds = Seconds(Clock::now() - start);
      getrusage(RUSAGE_THREAD, &after);
      // The microsecond part may go negative and the sum still holds: from 1 s 900,000 us to 2 s
      // 100,000 us is 1,000,000 - 800,000 = 200,000 us.
      const auto micros = [](const timeval& from, const timeval& to) {
        return static_cast<double>(to.tv_sec - from.tv_sec) * 1e6 +
               static_cast<double>(to.tv_usec - from.tv_usec);
      };
      const double kEvents = reports * 10000.0;
      std::printf("%s 10,000 events: %.3f us per event, client CPU %.3f us user + %.3f us system\n",
                  side.substr(0, side.size() - 6).c_str(), seconds * 1e6 / kEvents,
                  micros(before.ru_utime, after.ru_utime) / kEvents,
                  micros(before.ru_stime, after.ru_stime) / kEvents);
      return 0;
    }
    if (side.ends_with("debit")) {
      // librarydebit, rawdebit or peerdebit: debits on this thread.
      const int debits = calls > 0 ? calls : 20000;
      const auto start = Clock::now();
      // The peer's reply is cast to void because the arms of a conditional must agree in type, and
      // the other two return nothing.
      for (int call = 0; call < debits; ++call)
        side == "librarydebit" ? libraryDebit()
        : side == "peerdebit"  ? void(peerDebit())
                               : rawDebit.Post(debitRecord.Body);
      std::printf("%s: %.1f us per debit\n", side.c_str(),
                  Seconds(Clock::now() - start) * 1e6 / debits);
      return 0;
    }
    const bool library = side.rfind("library", 0) == 0;
    const bool byHand = side.rfind("peer", 0) == 0;
    const int threads = side.ends_with("16") ? 16 : 1;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int t = 0; t < threads; ++t)
      clients.push_back(
          std::make_unique<RawClient>(base + balanceRecord.Path, balanceRecord.HeaderLines));
    // Shared out among the threads by whole division: 20,000 over 16 is 1,250 each. The rate below
    // is worked out from the full count, so a BENCH_CALLS for 16 threads should be a multiple of
    // 16.
    const int kCalls = calls > 0 ? calls : 20000;
    rusage usageStart{}, usageEnd{};
    getrusage(RUSAGE_THREAD, &usageStart);
    const auto work = [&](int t) {
      for (int i = 0; i < kCalls / threads; ++i)
        library  ? libraryBalance()
        : byHand ? void(peer.Balance())
                 : clients[static_cast<std::size_t>(t)]->Get();
    };
    double seconds = 0;
    if (threads == 1) {
      const auto start = Clock::now();
      work(0);
      seconds = Seconds(Clock::now() - start);
    } else {
      seconds = Parallel(threads, work);
    }
    getrusage(RUSAGE_THREAD, &usageEnd);
    const auto spent = [](const timeval& from, const timeval& to) {
      return static_cast<double>(to.tv_sec - from.tv_sec) +
             static_cast<double>(to.tv_usec - from.tv_usec) * 1e-6;
    };
    const double user = spent(usageStart.ru_utime, usageEnd.ru_utime);
    const double system = spent(usageStart.ru_stime, usageEnd.ru_stime);
    if (byHand && threads > 1) throw std::runtime_error("the peer runs on one thread");
    std::printf("%s balance on %d threads: %.0f calls/s", side.c_str(), threads, kCalls / seconds);
    // On one thread the work runs on this thread, so its CPU time is the client's.
    if (threads == 1)
      std::printf(", client CPU per call %.1f us user + %.1f us system", user * 1e6 / kCalls,
                  system * 1e6 / kCalls);
    std::printf("\n");
    return 0;
  }

  // 1. Balance latency.
  constexpr int kBlock = 200;
  // Clears what the setup and warm-up added, so that the server's CPU figure covers the balance
  // rounds alone.
  server.ResetCounters();
  // Each figure is the mean of a block of 200 calls, in microseconds: a block of 0.01 s gives 50
  // us per call. The median over 31 such blocks then keeps a few disturbed rounds from moving the
  // result.
  const auto latency = Interleave(
      31,
      [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kBlock; ++i)
          libraryBalance();
        return Seconds(Clock::now() - start) * 1e6 / kBlock;
      },
      [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kBlock; ++i)
          rawBalance.Get();
        return Seconds(Clock::now() - start) * 1e6 / kBlock;
      },
      [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kBlock; ++i)
          peer.Balance();
        return Seconds(Clock::now() - start) * 1e6 / kBlock;
      });
  // Read before the debit rounds add requests of another kind. It averages over the requests of
  // all three sides.
  const double serverCpu = server.ServerCpuMicrosPerRequest();
  std::printf(
      "balance latency:      library %7.1f us  raw %7.1f us  ratio %.3f  goal <= 1.05  (%+.1f "
      "us/call; by hand %.1f us, library / by hand %.3f)\n",
      Median(latency.library), Median(latency.raw), Median(latency.ratio),
      Median(latency.library) - Median(latency.raw), Median(latency.peer),
      Median(latency.peerRatio));

  // Debit latency: the same rounds for a consume call.
  const auto debitLatency = Interleave(
      31,
      [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kBlock; ++i)
          libraryDebit();
        return Seconds(Clock::now() - start) * 1e6 / kBlock;
      },
      [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kBlock; ++i)
          rawDebit.Post(debitRecord.Body);
        return Seconds(Clock::now() - start) * 1e6 / kBlock;
      },
      [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kBlock; ++i)
          peerDebit();
        return Seconds(Clock::now() - start) * 1e6 / kBlock;
      });
  std::printf(
      "debit latency:        library %7.1f us  raw %7.1f us  ratio %.3f  no goal; the balance "
      "call's is <= 1.05  (%+.1f us/call; by hand %.1f us, library / by hand %.3f)\n",
      Median(debitLatency.library), Median(debitLatency.raw), Median(debitLatency.ratio),
      Median(debitLatency.library) - Median(debitLatency.raw), Median(debitLatency.peer),
      Median(debitLatency.peerRatio));

  // 2. 10,000 events.
  const auto eventFigures = Interleave(
      7,
      [&] {
        const auto start = Clock::now();
        // The argument is parsed and the chunks are built inside this call, so that work is part
        // of the library's time.
        TakeReply(qv_client_report_usage(handle, events.c_str()));
        return Seconds(Clock::now() - start) * 1e6 / 10000;
      },
      [&] {
        // Only sends bodies that are ready-made. This side is therefore a floor for the HTTP work,
        // and the goal is set against the peer, which starts from the same argument text as the
        // library.
        const auto start = Clock::now();
        for (const auto& record : eventRecords)
          rawEvents.Post(record.Body);
        return Seconds(Clock::now() - start) * 1e6 / 10000;
      },
      [&] {
        const auto start = Clock::now();
        peer.Report(events);
        return Seconds(Clock::now() - start) * 1e6 / 10000;
      });
  std::printf(
      "10,000 events:        library %7.3f us  by hand %7.3f us  ratio %.3f  goal <= 1.00  (per "
      "event; raw HTTP alone %.3f us, library / raw %.2f)\n",
      Median(eventFigures.library), Median(eventFigures.peer), Median(eventFigures.peerRatio),
      Median(eventFigures.raw), Median(eventFigures.ratio));

  // 3. 16 threads.
  constexpr int kThreads = 16, kPerThread = 150;
  // One client per thread, as an easy handle must not be used by two threads at once. The
  // connection and memory sections reuse these clients.
  std::vector<std::unique_ptr<RawClient>> raws;
  for (int t = 0; t < kThreads; ++t)
    raws.push_back(
        std::make_unique<RawClient>(base + balanceRecord.Path, balanceRecord.HeaderLines));
  server.ResetCounters();
  // These figures are rates, so here a higher ratio is better, unlike in the latency sections. A
  // round makes 16 x 150 = 2,400 calls per side; in 0.1 s that is 24,000 per second. The library's
  // threads all share one client handle.
  const auto throughput = Interleave(
      8,
      [&] {
        return kThreads * kPerThread / Parallel(kThreads, [&](int) {
                 for (int i = 0; i < kPerThread; ++i)
                   libraryBalance();
               });
      },
      [&] {
        return kThreads * kPerThread / Parallel(kThreads, [&](int t) {
                 for (int i = 0; i < kPerThread; ++i)
                   raws[static_cast<std::size_t>(t)]->Get();
               });
      });
  // Read before the next sections send more requests. As an example of the share derived from it,
  // 20 us per request at 24,000 requests per second over 16 threads gives 0.03, so each server
  // thread is busy 3% of the time.
  const double serverCpuThreaded = server.ServerCpuMicrosPerRequest();
  // Each server thread serves one connection, so its share of busy time is what it spends per
  // request over the time between one thread's requests.
  const double serverBusy = serverCpuThreaded * 1e-6 *
                            std::max(Median(throughput.library), Median(throughput.raw)) / kThreads;
  std::printf("16-thread throughput: library %7.0f /s  raw %7.0f /s  ratio %.3f  goal >= 0.95\n",
              Median(throughput.library), Median(throughput.raw), Median(throughput.ratio));

  // 4. Connections.
  server.BeginPhase();
  // A phase counts connections that serve a request, not just new ones, so a connection kept from
  // earlier sections counts as one. A result of 1 means that all 1,000 calls went over the same
  // connection.
  for (int i = 0; i < 1000; ++i)
    libraryBalance();
  const int librarySequential = server.ConnectionsInPhase();
  server.BeginPhase();
  for (int i = 0; i < 1000; ++i)
    raws[0]->Get();
  const int rawSequential = server.ConnectionsInPhase();
  server.BeginPhase();
  // Parallel returns only after joining its threads, so all 1,600 calls are over before the count
  // is read and the next phase begins.
  Parallel(kThreads, [&](int) {
    for (int i = 0; i < 100; ++i)
      libraryBalance();
  });
  const int libraryThreaded = server.ConnectionsInPhase();
  server.BeginPhase();
  Parallel(kThreads, [&](int t) {
    for (int i = 0; i < 100; ++i)
      raws[static_cast<std::size_t>(t)]->Get();
  });
  const int rawThreaded = server.ConnectionsInPhase();
  std::printf(
      "connections:          library %d and %d  raw %d and %d  goal 1 and 16  (1,000 sequential; "
      "16 x 100)\n",
      librarySequential, libraryThreaded, rawSequential, rawThreaded);

  // 5. Resident memory.
  for (int i = 0; i < 1000; ++i)
    libraryBalance();
  // Taken after 1,000 more calls, so that buffers and pools filled on first use do not count as
  // growth.
  const long libraryBefore = ResidentKiB();
  // Starts at 1,000 to make 49,000 calls, the number the raw side makes below. The server's own
  // growth in this process falls into both figures.
  for (int i = 1000; i < 50000; ++i)
    libraryBalance();
  const long libraryGrowth = ResidentKiB() - libraryBefore;
  const long rawBefore = ResidentKiB();
  for (int i = 0; i < 49000; ++i)
    raws[0]->Get();
  const long rawGrowth = ResidentKiB() - rawBefore;
  std::printf(
      "resident growth:      library %ld KiB  raw %ld KiB  goal < 1024 KiB  (balance calls "
      "1,000 -> 50,000)\n",
      libraryGrowth, rawGrowth);

  // Heap work of one 10,000-event call, on the calling thread.
  bench::AllocationCount libraryAllocations, rawAllocations, peerAllocations;
  {
    bench::CountAllocations count;
    // The reply is the library's and counts; the copy TakeReply makes of it is the bench's own.
    char* reply = qv_client_report_usage(handle, events.c_str());
    libraryAllocations = count.Result();
    TakeReply(reply);
  }
  {
    // A separate scope for each side, so that one counter is gone before the next begins. The
    // bodies sent here already exist, which leaves curl's and RawClient's own work to be counted.
    bench::CountAllocations count;
    for (const auto& record : eventRecords)
      rawEvents.Post(record.Body);
    rawAllocations = count.Result();
  }
  {
    bench::CountAllocations count;
    peer.Report(events);
    peerAllocations = count.Result();
  }
  std::printf(
      "allocations:          library %llu (%.1f MB, peak %.2f MB live)  by hand %llu (%.1f MB, "
      "peak %.2f MB)  raw %llu (%.1f MB)  (one 10,000-event call)\n",
      static_cast<unsigned long long>(libraryAllocations.Calls), libraryAllocations.Bytes / 1e6,
      libraryAllocations.PeakLive / 1e6, static_cast<unsigned long long>(peerAllocations.Calls),
      peerAllocations.Bytes / 1e6, peerAllocations.PeakLive / 1e6,
      static_cast<unsigned long long>(rawAllocations.Calls), rawAllocations.Bytes / 1e6);
  // A ratio of 1.00 means that the call held, at its peak, as many live heap bytes as its argument
  // is long: 0.6 MB live for a 0.8 MB argument would be 0.75.
  std::printf(
      "peak heap / argument: library %.2f  by hand %.2f  goal <= 1.00  (peak live bytes of one "
      "10,000-event call over its %.2f MB argument)\n",
      static_cast<double>(libraryAllocations.PeakLive) / static_cast<double>(events.size()),
      static_cast<double>(peerAllocations.PeakLive) / static_cast<double>(events.size()),
      static_cast<double>(events.size()) / 1e6);

  std::printf(
      "server check:         %.1f us CPU per request alone, %.1f us at 16 threads; one thread "
      "per connection, each busy %.0f%% of the time at 16 threads\n",
      serverCpu, serverCpuThreaded, serverBusy * 100);
  // Comes last because every library call above goes through this handle. It also passes the reply
  // check, so a failed dispose ends the bench with an exception.
  TakeReply(qv_client_dispose(handle));
  return 0;
}
