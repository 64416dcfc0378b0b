// A host process for the life-cycle tests. It loads the library from the path it is given (so the
// same program can run any build of it) and then does one of:
//   exit   <lib> <endpoint>                  make a failing call, whose Error line starts an
//                                            upload, and return from main while it runs
//   unload <lib> <endpoint> <cycles> <ms>    per cycle: dlopen, call, dispose, dlclose, sleep <ms>;
//                                            prints "fds <first> <last> rss <first> <last>" (after
//                                            the first and the last cycle; rss in KiB) and
//                                            "loaded <0|1>" (still mapped after the last dlclose)
//   fork   <lib> <endpoint> <dead endpoint>  a failing call in the parent (it starts an upload),
//                                            a call, fork; the child makes a call, then a failing
//                                            call through a client of the dead endpoint
// The endpoint's /meter/balance is expected to fail (the test scripts it) and /sdk/logs to be
// slow or endless.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Create = char* (*)(const char*);
using Call = char* (*)(long long);
using Free = void (*)(char*);

struct Library {
  void* handle = nullptr;
  Create create = nullptr;
  Call dispose = nullptr;
  Call balance = nullptr;
  Free release = nullptr;

  bool Open(const char* path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "dlopen: %s\n", dlerror());
      return false;
    }
    create = reinterpret_cast<Create>(dlsym(handle, "qv_client_create"));
    dispose = reinterpret_cast<Call>(dlsym(handle, "qv_client_dispose"));
    balance = reinterpret_cast<Call>(dlsym(handle, "qv_client_meter_balance"));
    release = reinterpret_cast<Free>(dlsym(handle, "qv_free"));
    return create && dispose && balance && release;
  }

  // Prints and frees a reply; the handle it names, when it is a creation reply.
  long long Show(const char* what, char* reply) {
    std::printf("%s %s\n", what, reply ? reply : "<null>");
    long long handle = 0;
    if (reply) {
      if (const char* h = std::strstr(reply, "\"handle\":")) handle = std::atoll(h + 9);
      release(reply);
    }
    return handle;
  }

  long long CreateClient(const std::string& endpoint) {
    const std::string options = R"({"licenseKey":"LIFE-KEY-0001","enableLogging":true,)"
                                R"("apiKey":"life-api-key","serverEndpoint":")" +
                                endpoint + "\"}";
    return Show("create", create(options.c_str()));
  }
};

int CountDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir))
      ++count;
    closedir(dir);
  }
  return count - 3;  // ".", ".." and the directory itself
}

int RunExit(const char* lib, const std::string& endpoint) {
  Library q;
  if (!q.Open(lib)) return 2;
  const long long client = q.CreateClient(endpoint);
  q.Show("balance", q.balance(client));
  // Give the upload a moment to be on the wire, then leave with it in flight.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 40));
  std::fflush(stdout);
  return 0;
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int RunUnload(const char* lib, const std::string& endpoint, int cycles, int sleepMs) {
  int first = -1;
  long firstRss = 0;
  for (int i = 0; i < cycles; ++i) {
    Library q;
    if (!q.Open(lib)) return 2;
    const long long client = q.CreateClient(endpoint);
    q.Show("balance", q.balance(client));
    q.Show("dispose", q.dispose(client));
    dlclose(q.handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    if (i == 0) {
      first = CountDescriptors();
      firstRss = ResidentKiB();
    }
  }
  std::printf("fds %d %d rss %ld %ld\n", first, CountDescriptors(), firstRss, ResidentKiB());
  void* still = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
  std::printf("loaded %d\n", still ? 1 : 0);
  if (still) dlclose(still);
  std::fflush(stdout);
  return 0;
}

int RunFork(const char* lib, const std::string& endpoint, const std::string& dead) {
  Library q;
  if (!q.Open(lib)) return 2;
  const long long client = q.CreateClient(endpoint);
  q.Show("parent", q.balance(client));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the upload has run
  q.Show("parent", q.balance(client));  // leaves a kept-alive connection in the pool
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return 3;
  if (child == 0) {
    alarm(20);  // a hang ends as SIGALRM, not as a stuck test
    q.Show("child", q.balance(client));
    const long long other = q.CreateClient(dead);
    q.Show("child", q.balance(other));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its upload fails and logs
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    std::printf("child signal %d\n", WTERMSIG(status));
  else
    std::printf("child exit %d\n", WEXITSTATUS(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::srand(static_cast<unsigned>(getpid()));
  if (argc >= 4 && std::strcmp(argv[1], "exit") == 0) return RunExit(argv[2], argv[3]);
  if (argc >= 6 && std::strcmp(argv[1], "unload") == 0)
    return RunUnload(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc >= 5 && std::strcmp(argv[1], "fork") == 0) return RunFork(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: lifecycle_host exit|unload|fork <library> <endpoint> ...\n");
  return 64;
}
