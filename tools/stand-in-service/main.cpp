// stand-in-service --port N [--https] [--config wallets.json] [--api-key K]
// Prints "listening on <base address>" and serves until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "stand_in_service.h"

namespace {

int Usage() {
  std::cerr
      << "usage: stand-in-service [--port N] [--https] [--config wallets.json] [--api-key K]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  quenvira::standin::StandInOptions options;
  std::string config;
  std::string api_key;
  bool https = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return Usage();
      port = static_cast<int>(value);
    } else if (arg == "--https") {
      https = true;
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
    if (!config.empty()) options = quenvira::standin::LoadConfigFile(config);
    options.Port = port;
    options.Https = https;
    if (!api_key.empty()) options.ApiKey = api_key;
    service.Start(options);
  } catch (const std::exception& e) {
    std::cerr << "stand-in-service: " << e.what() << "\n";
    return 1;
  }
  std::cout << "listening on " << service.BaseUrl() << std::endl;
  if (https) std::cout << "CA certificate: " << service.CaCertificatePath() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  service.Stop();
  return 0;
}
