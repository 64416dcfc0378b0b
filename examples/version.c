/* Prints the library's version reply. */
#include <stdio.h>

#include <quenvira/quenvira.h>

int main(void) {
  char* reply = qv_version();
  if (reply == NULL) return 1;
  puts(reply);
  qv_free(reply);
  return 0;
}
