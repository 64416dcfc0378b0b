// stand-in-service --port N [--https] [--config wallets.json] [--api-key K] [--print-requests]
// Prints "listening on <base address>" and serves until SIGINT or SIGTERM; with --print-requests it
// then prints every request it received, headers included.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "stand_in_service.h"

namespace {

// Exit code 2 marks a bad command line, apart from the 1 that main returns when the service cannot
// start.
int Usage() {
  std::cerr << "usage: stand-in-service [--port N] [--https] [--config wallets.json] [--api-key K] "
               "[--print-requests]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  quenvira::standin::StandInOptions options;
  std::string config;
  std::string api_key;
  bool https = false;
  bool print_requests = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last fails its own test and falls through to the
    // usage message, so argv is never read past its end.
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      // Trailing characters are refused: "80x" leaves end at the x. Port 0 is allowed and makes
      // Start pick a free port.
      if (*end != '\0' || value < 0 || value > 65535) return Usage();
      port = static_cast<int>(value);
    } else if (arg == "--https") {
      https = true;
    } else if (arg == "--print-requests") {
      print_requests = true;
    } else if (arg == "--config" && has_value) {
      config = argv[++i];
    } else if (arg == "--api-key" && has_value) {
      api_key = argv[++i];
    } else {
      return Usage();
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  quenvira::standin::StandInService service;
  try {
    // Loading replaces the whole options struct, so it must come before the command-line values
    // are set. Port and Https then always come from the command line, while the file's API key
    // stays unless --api-key gave another.
    if (!config.empty()) options = quenvira::standin::LoadConfigFile(config);
    options.Port = port;
    options.Https = https;
    if (!api_key.empty()) options.ApiKey = api_key;
    service.Start(options);
  } catch (const std::exception& e) {
    std::cerr << "stand-in-service: " << e.what() << "\n";
    return 1;
  }
  // The base address carries the port really bound, which matters for --port 0. std::endl flushes,
  // so a parent process reading a pipe sees the line at once.
  std::cout << "listening on " << service.BaseUrl() << std::endl;
  if (https) std::cout << "CA certificate: " << service.CaCertificatePath() << std::endl;

  int received = 0;
  // Takes the pending signal without a handler, so the shutdown below runs as ordinary code on the
  // main thread.
  sigwait(&stop_signals, &received);
  service.Stop();
  if (print_requests) {
    // The request log outlives Stop, and by now no worker can add to it.
    for (const auto& request : service.Requests()) {
      std::cout << request.Method << " " << request.Path
                << (request.Query.empty() ? "" : "?" + request.Query) << "\n";
      for (const auto& [name, value] : request.Headers)
        std::cout << name << ": " << value << "\n";
      std::cout << "\n" << request.Body << "\n\n";
    }
    std::cout.flush();
  }
  return 0;
}
