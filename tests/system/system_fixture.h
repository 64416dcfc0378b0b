#pragma once

// Whole-system runs through the C exports against the stand-in service, with the library's test
// seams where a run needs them (a short transport time-out, no real waits between retries).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "c_api.h"
#include "client/sdk_folders.h"
#include "json/json_parser.h"
#include "quenvira/quenvira.h"
#include "temp_dir.h"
#include "transport/http_client.h"
#include "usage/retry_delay.h"

namespace quenvira::test {

// A parsed reply; an unparsable one fails the test and reads as an empty object.
inline JsonValue Parse(const std::string& reply) {
  try {
    return ParseJson(reply);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "reply is no JSON: " << reply << " (" << e.what() << ")";
    return JsonValue::Object();
  }
}

inline bool IsOk(const JsonValue& reply) {
  const JsonValue* ok = reply.Find("ok");
  return ok && ok->IsBool() && ok->AsBool();
}

// Standard output goes to a file while it lives.
class CapturedConsole {
 public:
  explicit CapturedConsole(const std::filesystem::path& file) {
    std::fflush(stdout);
    saved_ = dup(1);
    std::FILE* sink = std::fopen(file.c_str(), "w");
    dup2(fileno(sink), 1);
    std::fclose(sink);
  }
  ~CapturedConsole() { Restore(); }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }

 private:
  int saved_ = -1;
};

// A client for the process's lifetime: log uploads that a run started may still be sending
// through it after the run.
inline detail::HttpClient& KeptClient(std::chrono::milliseconds timeout) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<detail::HttpClient>> kept;
  std::lock_guard guard(lock);
  kept.push_back(std::make_unique<detail::HttpClient>(detail::HttpClientOptions{timeout, {}}));
  return *kept.back();
}

// Points the user's folders, the application folder and the temporary folder at a fresh
// folder, and, while it lives, sends every request through a client with the given time-out.
class SystemEnvironment {
 public:
  explicit SystemEnvironment(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000))
      : client_(KeptClient(timeout)), shared_(client_) {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("TMPDIR", root_.Path().c_str(), 1);
    std::filesystem::create_directories(root_ / "app");
    detail::SetBaseFolderForTesting(root_ / "app");
  }
  ~SystemEnvironment() {
    detail::SetBaseFolderForTesting(std::nullopt);
    detail::SetRetryDelayForTesting({});
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  const std::filesystem::path& Root() const { return root_.Path(); }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  TempDir root_;
  detail::HttpClient& client_;
  detail::ScopedSharedHttpClient shared_;
};

}  // namespace quenvira::test
