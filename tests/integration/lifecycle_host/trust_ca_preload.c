/* Preloaded into the life-cycle host for its HTTPS runs: every curl transfer of the process also
 * trusts the test's throwaway CA (QV_TRUST_CA), whichever build of the library runs it. */
#define _GNU_SOURCE
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdlib.h>

__attribute__((visibility("default"))) CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  static CURLMcode (*real)(CURLM*, CURL*) = NULL;
  if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "curl_multi_add_handle");
  const char* ca = getenv("QV_TRUST_CA");
  if (ca && *ca) curl_easy_setopt(easy, CURLOPT_CAINFO, ca);
  return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}
