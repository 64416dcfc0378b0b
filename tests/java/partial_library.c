/* A library that offers only part of the C interface (qv_version and qv_free), as an older build
 * would; the bridge must report it as incomplete. Its version reply is fixed so the Java side can
 * compare bytes exactly. */
#include <stdlib.h>
#include <string.h>

#include "quenvira/quenvira.h"

static const char kVersionReply[] = "{\"ok\":true,\"version\":\"0.0.7\"}";

char* qv_version(void) {
  char* reply = malloc(sizeof kVersionReply);
  if (reply != NULL) {
    memcpy(reply, kVersionReply, sizeof kVersionReply);
  }
  return reply;
}

void qv_free(char* reply) {
  free(reply);
}
