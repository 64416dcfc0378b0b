/* Routes the library's log lines into the application's own logger instead of standard output:
 *   qv_log_handler_example [service endpoint]
 * Creates a client with logging on (from Debug), reads the balance, then removes the handler. */
#include <stdio.h>
#include <string.h>

#include <quenvira/quenvira.h>

/* The application's logger: here a prefix and a count, written to standard error. */
struct app_logger {
  const char* prefix;
  int lines;
};

static const char* level_name(int level) {
  switch (level) {
    case QV_LOG_TRACE:
      return "trace";
    case QV_LOG_DEBUG:
      return "debug";
    case QV_LOG_INFORMATION:
      return "info";
    case QV_LOG_WARNING:
      return "warn";
    case QV_LOG_ERROR:
      return "error";
    default:
      return "critical";
  }
}

/* Called on whichever thread logs; it must not call qv_* itself. One client thread here, so the
 * counter needs no lock; a threaded application would guard its logger. */
static void QV_CALL to_app_logger(int level, const char* text, void* context) {
  struct app_logger* logger = (struct app_logger*)context;
  logger->lines++;
  fprintf(stderr, "%s %-5s %s\n", logger->prefix, level_name(level), text);
}

int main(int argc, char** argv) {
  const char* endpoint = argc > 1 ? argv[1] : "http://127.0.0.1:5080/api";
  struct app_logger logger = {"[my-app]", 0};
  char options[512];
  char* reply;
  snprintf(options, sizeof options,
           "{\"licenseKey\":\"DEMO-LICENSE-0001\",\"serverEndpoint\":\"%s\","
           "\"enableLogging\":true,\"logLevel\":\"Debug\",\"uploadLogs\":false}",
           endpoint);

  qv_set_log_handler(to_app_logger, &logger);
  reply = qv_client_create(options);
  printf("create:  %s\n", reply ? reply : "<null>");
  qv_free(reply);
  reply = qv_client_meter_balance(1);
  printf("balance: %s\n", reply ? reply : "<null>");
  qv_free(reply);
  qv_free(qv_client_dispose(1));
  /* From here on the library writes to standard output again; `logger` may go. */
  qv_set_log_handler(NULL, NULL);

  printf("lines routed to the application's logger: %d\n", logger.lines);
  return logger.lines > 0 ? 0 : 1;
}
