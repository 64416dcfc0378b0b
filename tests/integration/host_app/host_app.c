/* A host application for the tests: creates a client with logging on, reads the balance and
 * prints both replies. Its settings come from the files beside it. */
#include <stdio.h>

#include <quenvira/quenvira.h>

int main(int argc, char** argv) {
  const char* options =
      argc > 1 ? argv[1] : "{\"licenseKey\":\"HOST-KEY-0001\",\"enableLogging\":true}";
  char* created = qv_client_create(options);
  puts(created ? created : "<null>");
  qv_free(created);
  char* balance = qv_client_meter_balance(1);
  puts(balance ? balance : "<null>");
  qv_free(balance);
  qv_free(qv_client_dispose(1));
  return 0;
}
