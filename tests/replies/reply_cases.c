/* The same C-interface cases on every system: calls every export against a fresh stand-in service
 * (demo-config.json) and prints one line per reply, "name<TAB>reply". The Windows build's output
 * under Wine is compared with the Linux build's (compare_replies.sh).
 *
 *   reply_cases <service base URL> */
#include <stdio.h>
#include <string.h>

#include <quenvira/quenvira.h>

static int failures;

static void show(const char* name, char* reply) {
  printf("%s\t%s\n", name, reply ? reply : "<null>");
  if (reply == NULL) ++failures;
  qv_free(reply);
}

/* Shows a create reply and gives its handle (0 without one). */
static qv_handle created(const char* name, char* reply) {
  const char* at = reply ? strstr(reply, "\"handle\":") : NULL;
  long long handle = 0;
  if (at) sscanf(at + 9, "%lld", &handle);
  show(name, reply);
  return (qv_handle)handle;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <service base URL>\n", argv[0]);
    return 2;
  }
  char text[1024];
  show("version", qv_version());
  qv_free(NULL);

  show("create: not JSON", qv_client_create("{oops"));
  show("create: unknown member type", qv_client_create("{\"licenseKey\":5}"));
  show("create: bad endpoint",
       qv_client_create("{\"licenseKey\":\"K\",\"serverEndpoint\":\"ftp://x\"}"));
  snprintf(text, sizeof text, "{\"licenseKey\":\"DEMO-LICENSE-0001\",\"serverEndpoint\":\"%s\"}",
           argv[1]);
  const qv_handle h = created("create", qv_client_create(text));
  snprintf(text, sizeof text, "{\"licenseKey\":\"\",\"serverEndpoint\":\"%s\"}", argv[1]);
  const qv_handle blank = created("create: blank key", qv_client_create(text));

  show(
      "report: events",
      qv_client_report_usage(
          h,
          "{\"events\":[{\"eventId\":\"cmp-1\",\"model\":\"gpt-mini\",\"inputTokens\":1200,"
          "\"outputTokens\":300},{\"eventId\":\"cmp-2\",\"meter\":\"pages\",\"quantity\":4},"
          "{\"eventId\":\"cmp-3\",\"model\":\"gpt-large\",\"inputTokens\":800,\"outputTokens\":650,"
          "\"reasoningTokens\":120,\"cachedInputTokens\":7}]}"));
  show("report: the same events again",
       qv_client_report_usage(
           h,
           "{\"events\":[{\"eventId\":\"cmp-1\",\"model\":\"gpt-mini\",\"inputTokens\":1200,"
           "\"outputTokens\":300}]}"));
  show("report: not JSON", qv_client_report_usage(h, "[1,"));
  show("report: null", qv_client_report_usage(h, NULL));
  show("report: no such handle", qv_client_report_usage(77, "{\"events\":[]}"));
  show("report: blank key client",
       qv_client_report_usage(blank, "{\"events\":[{\"eventId\":\"x\"}]}"));
  show("usage: totals", qv_client_usage(h, NULL));
  show("usage: a bad date", qv_client_usage(h, "{\"from\":\"yesterday\"}"));
  show("consume", qv_client_meter_consume(
                      h, "{\"feature\":\"export\",\"operationId\":\"cmp-op-1\",\"quantity\":2}"));
  show("consume: replay",
       qv_client_meter_consume(
           h, "{\"feature\":\"export\",\"operationId\":\"cmp-op-1\",\"quantity\":2}"));
  show("consume: same id, other request",
       qv_client_meter_consume(
           h, "{\"feature\":\"export\",\"operationId\":\"cmp-op-1\",\"quantity\":3}"));
  show("consume: more than the balance",
       qv_client_meter_consume(
           h, "{\"feature\":\"export\",\"operationId\":\"cmp-op-2\",\"quantity\":1000}"));
  show("consume: no operation id", qv_client_meter_consume(h, "{\"feature\":\"export\"}"));
  show("balance", qv_client_meter_balance(h));
  show("balance: no such handle", qv_client_meter_balance(0));
  show("enqueue: not JSON", qv_client_enqueue_usage(h, "{"));
  show("outbox status: no such handle", qv_client_outbox_status(99));
  show("flush: no such handle", qv_client_flush(99, NULL));
  show("dispose", qv_client_dispose(h));
  show("dispose: again", qv_client_dispose(h));
  show("balance: after dispose", qv_client_meter_balance(h));
  return failures == 0 ? 0 : 1;
}
