/*
 * quenvira.h - the C interface of the Quenvira native metering client.
 *
 * Every function takes plain C values (a NUL-terminated UTF-8 JSON text, a client handle, or
 * nothing), runs one operation to completion on the calling thread and returns a newly allocated,
 * NUL-terminated JSON text: the reply. The caller owns every reply and releases it with qv_free.
 * Nothing is thrown across this interface and the library never calls back into the caller.
 *
 * The reply is one compact JSON object in plain ASCII:
 *   success: {"ok":true, ...members of the operation...}
 *   failure: {"ok":false,"error":{"code":"InvalidHandle","message":"No client with handle 7."}}
 * A NULL reply means that not even the reply could be built (out of memory); there is nothing
 * to free then.
 *
 * Example:
 *
 *   char* reply = qv_client_create("{\"licenseKey\":\"CUST-1234-5678\"}");
 *   // reply: {"ok":true,"handle":1}
 *   qv_free(reply);
 *   reply = qv_client_meter_consume(1, "{\"feature\":\"export\",\"operationId\":\"op-1\"}");
 *   puts(reply);
 *   qv_free(reply);
 *   qv_free(qv_client_dispose(1));
 *
 * All functions may be called from any thread at the same time.
 *
 * How long a call can block: every request to the service is bounded by the client's time-out T,
 * 30 s unless the option "timeoutSeconds" sets it (1 to 300), redirects included. A call ends at
 * the latest after its attempts times T plus the waits between them (0.5 s before the second
 * attempt, 1.0 s before the third):
 *
 *   qv_client_report_usage    3 x T + 1.5 s per chunk of 100 events (default: 91.5 s per chunk)
 *   qv_client_meter_consume   3 x T + 1.5 s (default: 91.5 s)
 *   qv_client_usage           T (default: 30 s)
 *   qv_client_meter_balance   T (default: 30 s)
 *   the others                no request: they do not wait
 *
 * Every request names the library: User-Agent: quenvira-native/<version> (<os>; <arch>).
 */
#ifndef QUENVIRA_QUENVIRA_H
#define QUENVIRA_QUENVIRA_H

#include <stdint.h>

/* The version of this header; qv_version reports the same text for the library. The build reads
 * the version from these lines. */
#define QV_VERSION_MAJOR 0
#define QV_VERSION_MINOR 1
#define QV_VERSION_PATCH 0
#define QV_VERSION_TEXT "0.1.0"

/* ABI promise: within one QV_VERSION_MAJOR (the soname libquenvira.so.N), exports and reply members
 * are only ever added, never removed or changed; a new major installs beside the old one. */

#if defined(_WIN32)
#if defined(QUENVIRA_BUILDING)
#define QV_API __declspec(dllexport)
#else
#define QV_API __declspec(dllimport)
#endif
#define QV_CALL __cdecl
#else
#define QV_API __attribute__((visibility("default")))
#define QV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A client handle: issued from 1 upwards, never reused within a process. */
typedef int64_t qv_handle;

/* The library's version: {"ok":true,"version":"1.2.3"}. Free the reply with qv_free. */
QV_API char* QV_CALL qv_version(void);

/* Releases a reply of any qv_* function. NULL is allowed and does nothing. Each reply is freed
 * exactly once, on any thread. */
QV_API void QV_CALL qv_free(char* reply);

/* Creates a client. `options` is a JSON object or NULL/"" for defaults:
 *   {"licenseKey":"...","serverEndpoint":"https://host/api","apiKey":"...","enableLogging":true,
 *    "timeoutSeconds":30}
 * "timeoutSeconds" bounds each request of this client (a whole number from 1 to 300; absent or
 * null: 30). Replies {"ok":true,"handle":N}; malformed JSON, or a "timeoutSeconds" that is not a
 * whole number from 1 to 300, gives the code "InvalidArgument". A plain http:// endpoint to another
 * machine still works but logs one Warning when the client is created: keys would travel in the
 * clear. */
QV_API char* QV_CALL qv_client_create(const char* options);

/* Disposes of a client. Replies {"ok":true}, or "InvalidHandle" when no client has `handle`. */
QV_API char* QV_CALL qv_client_dispose(qv_handle handle);

/* Reports usage events, sent in chunks of 100 with retries that re-send the same event ids.
 * `events` is an array of event objects, or {"events":[...]}; each event:
 *   {"eventId":"e-1","meter":"llm","model":"m","inputTokens":10,"outputTokens":20,
 *    "cachedInputTokens":0,"cacheWriteTokens":0,"reasoningTokens":0,"quantity":0,
 *    "occurredAt":"2025-03-01T10:00:00Z"}
 * Replies {"ok":true,"result":{"success":..,"errorCode":..,"message":..,"accepted":N,
 * "duplicates":N,"quarantined":N,"rejected":N,"results":[{"eventId","status","code","message"}]}},
 * or an error reply when the report failed before any event got a verdict. */
QV_API char* QV_CALL qv_client_report_usage(qv_handle handle, const char* events);

/* Reads the usage totals of a period. `query` is {"from":"<date>","to":"<date>"}, either optional.
 * Replies {"ok":true,"usage":{"from","to","lastEventAt","appReportingAllowed","total",
 * "byModel"}}, or an error reply when the service could not answer. */
QV_API char* QV_CALL qv_client_usage(qv_handle handle, const char* query);

/* Debits the metered balance once per operation id (at most 3 attempts, same id each time).
 * `request` is {"feature":"...","operationId":"...","quantity":1}. Replies
 * {"ok":true,"result":{"success","errorCode","message","balance","meteringMode","costApplied",
 * "idempotentReplay","isInsufficientBalance"}}; a failed debit is still "ok":true with
 * "success":false inside "result". */
QV_API char* QV_CALL qv_client_meter_consume(qv_handle handle, const char* request);

/* Reads the metered balance. Replies {"ok":true,"balance":{"success","errorCode","message",
 * "meteringMode","balance","lowBalanceThreshold","unitLabel","planName","allowanceAmount",
 * "allowancePeriod","allowanceUsed","allowanceRemaining","periodStart","nextRenewalAt",
 * "isLowBalance"}}, also when the read failed ("success":false). */
QV_API char* QV_CALL qv_client_meter_balance(qv_handle handle);

#ifdef __cplusplus
}
#endif

#endif /* QUENVIRA_QUENVIRA_H */
