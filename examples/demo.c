/* The whole job against a service: create a client, report usage, read the totals, debit the
 * meter twice with one operation id (the second is a replay), read the balance, dispose.
 * Usage: qv_demo <service base URL> [license key] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <quenvira/quenvira.h>

/* Prints a compact JSON reply with indentation; the reply is plain ASCII. */
static void print_reply(const char* title, char* reply) {
  printf("%s\n", title);
  if (reply == NULL) {
    printf("  (no reply)\n\n");
    return;
  }
  int depth = 1, in_string = 0;
  printf("  ");
  for (const char* p = reply; *p; ++p) {
    char c = *p;
    if (in_string) {
      putchar(c);
      if (c == '\\' && p[1])
        putchar(*++p);
      else if (c == '"')
        in_string = 0;
      continue;
    }
    switch (c) {
      case '"':
        in_string = 1;
        putchar(c);
        break;
      case '{':
      case '[':
        putchar(c);
        if (p[1] == '}' || p[1] == ']') {
          putchar(*++p);
          break;
        }
        printf("\n%*s", 2 * ++depth, "");
        break;
      case '}':
      case ']':
        printf("\n%*s%c", 2 * --depth, "", c);
        break;
      case ',':
        printf(",\n%*s", 2 * depth, "");
        break;
      case ':':
        printf(": ");
        break;
      default:
        putchar(c);
    }
  }
  printf("\n\n");
  qv_free(reply);
}

/* Reads "handle":N from a create reply; 0 when absent. */
static long long read_handle(const char* reply) {
  const char* at = reply ? strstr(reply, "\"handle\":") : NULL;
  return at ? atoll(at + 9) : 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <service base URL> [license key]\n", argv[0]);
    return 2;
  }
  const char* key = argc > 2 ? argv[2] : "DEMO-LICENSE-0001";
  char buffer[1024];

  print_reply("version", qv_version());

  snprintf(buffer, sizeof buffer, "{\"licenseKey\":\"%s\",\"serverEndpoint\":\"%s\"}", key,
           argv[1]);
  char* created = qv_client_create(buffer);
  long long handle = read_handle(created);
  print_reply("create client", created);
  if (handle <= 0) return 1;

  /* Event ids are the caller's: unique per run here, so the totals grow with each run. */
  long long run = (long long)time(NULL);
  snprintf(buffer, sizeof buffer,
           "{\"events\":["
           "{\"eventId\":\"demo-%lld-1\",\"model\":\"gpt-mini\",\"inputTokens\":1200,"
           "\"outputTokens\":300},"
           "{\"eventId\":\"demo-%lld-2\",\"model\":\"gpt-large\",\"inputTokens\":800,"
           "\"outputTokens\":650,"
           "\"reasoningTokens\":120},"
           "{\"eventId\":\"demo-%lld-3\",\"meter\":\"pages\",\"quantity\":4}]}",
           run, run, run);
  print_reply("report usage", qv_client_report_usage(handle, buffer));
  print_reply("usage totals", qv_client_usage(handle, NULL));

  snprintf(buffer, sizeof buffer,
           "{\"feature\":\"export\",\"operationId\":\"demo-op-%lld\",\"quantity\":2}", run);
  print_reply("consume (first call)", qv_client_meter_consume(handle, buffer));
  print_reply("consume (same operation id: a replay, no second debit)",
              qv_client_meter_consume(handle, buffer));
  print_reply("balance", qv_client_meter_balance(handle));
  print_reply("dispose", qv_client_dispose(handle));
  return 0;
}
