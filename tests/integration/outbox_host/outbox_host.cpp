// A host process for the outbox tests:
//   outbox_host <endpoint> <account key> <id prefix> <enqueue calls> <seed> <flush seconds>
// Makes `enqueue calls` calls of qv_client_enqueue_usage with 1 to 20 events each (sizes from the
// seed), printing "ok <id> <id> ..." after each call that succeeded, then, with flush seconds
// above 0, "flush <reply>", and last "status <reply>". Each line is flushed at once, so a parent
// that kills the process knows which enqueues were answered.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "quenvira/quenvira.h"

namespace {

std::string Take(char* reply) {
  std::string text = reply ? reply : "<null>";
  qv_free(reply);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: outbox_host endpoint key prefix calls seed flushSeconds\n");
    return 2;
  }
  const std::string endpoint = argv[1], key = argv[2], prefix = argv[3];
  const long calls = std::atol(argv[4]);
  std::mt19937 random(static_cast<unsigned>(std::atol(argv[5])));
  const std::string flushSeconds = argv[6];

  const std::string options =
      "{\"licenseKey\":\"" + key + "\",\"serverEndpoint\":\"" + endpoint + "\"}";
  const std::string created = Take(qv_client_create(options.c_str()));
  const auto at = created.find("\"handle\":");
  if (at == std::string::npos) {
    std::printf("create %s\n", created.c_str());
    return 1;
  }
  const qv_handle handle = std::atoll(created.c_str() + at + 9);

  std::uniform_int_distribution<int> size(1, 20);
  for (long call = 0; call < calls; ++call) {
    const int count = size(random);
    std::string events = "[", ids;
    for (int j = 0; j < count; ++j) {
      const std::string id = prefix + "-" + std::to_string(call) + "-" + std::to_string(j);
      if (j) events += ',';
      events += "{\"eventId\":\"" + id + "\",\"model\":\"m\",\"inputTokens\":1,\"quantity\":1}";
      ids += ' ' + id;
    }
    events += ']';
    const std::string reply = Take(qv_client_enqueue_usage(handle, events.c_str()));
    if (reply.rfind("{\"ok\":true", 0) == 0)
      std::printf("ok%s\n", ids.c_str());
    else
      std::printf("failed %s\n", reply.c_str());
    std::fflush(stdout);
  }
  if (std::atof(flushSeconds.c_str()) > 0) {
    const std::string flushOptions = "{\"timeoutSeconds\":" + flushSeconds + "}";
    std::printf("flush %s\n", Take(qv_client_flush(handle, flushOptions.c_str())).c_str());
  }
  std::printf("status %s\n", Take(qv_client_outbox_status(handle)).c_str());
  std::fflush(stdout);
  Take(qv_client_dispose(handle));
  return 0;
}
