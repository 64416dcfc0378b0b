/*
 * quenvira.h - the C interface of the Quenvira native metering client.
 *
 * Every function takes plain C values (a NUL-terminated UTF-8 JSON text, a client handle, or
 * nothing), runs one operation to completion on the calling thread and returns a newly allocated,
 * NUL-terminated JSON text: the reply. The caller owns every reply and releases it with qv_free.
 * Nothing is thrown across this interface and the library never calls back into the caller,
 * except into a log handler that the application installs with qv_set_log_handler.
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
 *   qv_client_flush           its own "timeoutSeconds" (default: 10 s); the outbox sends meanwhile
 *   the others                no request: they do not wait (qv_client_enqueue_usage writes to disk)
 *
 * Every request names the library: User-Agent: quenvira-native/<version> (<os>; <arch>).
 *
 * Life cycle. The library may run work of its own in the background: log uploads (with logging
 * on, each Error entry is sent to the service) and the usage tracker's timer. Whatever runs:
 *  - Exit. When the process exits (return from main, exit()), the library stops its background
 *    work before the TLS library is torn down: work not yet started is dropped, running work gets
 *    up to 1 second to end, then every transfer still under way (also one of a qv_* call on
 *    another thread) is cancelled and the library's threads are joined, waiting at most 1 more
 *    second. Exit therefore blocks for at most about 2 seconds, and not at all when nothing runs.
 *    After that nothing of the library runs in the background, and a call that would reach the
 *    service fails as a network failure. quick_exit() and _exit() run none of this.
 *  - Unload. Once the library has started a thread or opened a connection, it keeps itself loaded
 *    until the process ends (on Linux it pins itself with RTLD_NODELETE; on Windows with
 *    GET_MODULE_HANDLE_EX_FLAG_PIN): dlclose/FreeLibrary then leave it in place, its threads keep
 *    running code that stays mapped, and a later dlopen/LoadLibrary gets the same copy, with its
 *    clients, settings and connections, so loading and unloading in a loop costs nothing per
 *    cycle. Before that first thread or connection it unloads normally.
 *  - Fork (POSIX). A child process starts with none of the parent's background work: no
 *    threads, an empty queue, no timer, and no connection of the parent (the child opens its
 *    own). Clients and settings are inherited, and calls in the child work. Call fork() from a
 *    thread that is not inside a qv_* call.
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
 * null: 30). "outboxMaxBytes" bounds the durable outbox below (bytes above 0; default 64 MiB).
 * Replies {"ok":true,"handle":N}; malformed JSON, or a "timeoutSeconds" that is not a
 * whole number from 1 to 300, gives the code "InvalidArgument". A plain http:// endpoint to another
 * machine still works but logs one Warning when the client is created: keys would travel in the
 * clear.
 * Further options, each refused with "InvalidArgument" when its value cannot be used:
 *   "logLevel"   with logging on, the lowest level written to the console (or the log handler)
 *                and to the file: "Trace", "Debug", "Information", "Warning", "Error" or
 *                "Critical"; default Information for the console, Debug for the file.
 *   "uploadLogs" false keeps the log file's Error entries on the machine (default true).
 *   "proxy"      "http://[user:password@]host:port" for this client's requests instead of the
 *                system's proxy, or "direct" for none; the password never appears in a log line,
 *                reply or "detail".
 *   "caFile"     a PEM file whose certificates this client trusts besides the system's (the root
 *                of a TLS-inspecting proxy); read when the client is created. Not on Windows:
 *                WinHTTP cannot hold a request back until a chain is checked against it, so the
 *                option is refused there; put the certificate in the Windows store instead.
 * A reply or result whose code is "NetworkError" also carries "detail": one line (at most 300
 * bytes, keys and user-info masked) naming what the transport saw, such as "name resolution
 * failed: ...", "connection refused: ...", "timed out: ...", "TLS verification failed: ...",
 * "proxy refused the tunnel with status 407: ..." or "the answer body was cut short: ...". In
 * an error reply it follows "message" inside "error"; in a result it is the last member. */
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

/* The durable outbox. Usage queued here survives being offline, crashes and restarts: the events
 * are written to a per-user spool on disk (one per service endpoint and account key) and a
 * background sender delivers them with their own event ids, so the service counts each once.
 * Only one process at a time sends for an outbox; others only queue. Nothing is written to disk
 * until the first qv_client_enqueue_usage. The client option "outboxMaxBytes" bounds the pending
 * batches on disk (default 64 MiB). */

/* Queues usage events: `events` as for qv_client_report_usage, read and validated the same way
 * with the same error replies. The events are on disk (flushed, renamed into place) before the
 * call returns {"ok":true,"queued":N,"pending":P} (P: events now pending in the outbox); it never
 * waits for the network. Past the bound nothing of the call is queued and the reply is the error
 * "OutboxFull", whose message names the bound: keep the events and queue them again later. */
QV_API char* QV_CALL qv_client_enqueue_usage(qv_handle handle, const char* events);

/* The outbox's state; creates nothing. Replies {"ok":true,"outbox":{"pendingEvents":N,
 * "pendingBatches":N,"pendingBytes":N,"maxBytes":N,"oldestPendingAt":<date>|null,
 * "sending":<this process sends now>,
 * "lastAttempt":{"at","success","errorCode","message"[,"detail" of a network error]}|null,
 * "nextAttemptAt":<date>|null,"waiting":{"code","message","since"}|null,
 * "refused":[{"eventId","status","code","message","refusedAt"}],"refusedDropped":N,
 * "damagedBatches":N,"damaged":[<file name>]}}. A batch file that cannot be read or whose content
 * disagrees with its name is set aside (never sent) and named in "damaged". "waiting" says why the
 * sender holds back other than a failed request: "LocalFault" (a batch file that cannot be read,
 * rewritten or removed) or "NotConfigured" (no client of this process has configured the endpoint,
 * so no API key may go to it yet). "refused" keeps the latest 1000 events the service rejected or
 * quarantined, or that were in a batch it refused whole; older ones leave it (counted in
 * "refusedDropped"). */
QV_API char* QV_CALL qv_client_outbox_status(qv_handle handle);

/* Sends what is pending now (skipping any wait before a retry) and returns once the outbox is
 * empty or the time-out has passed: {"ok":true,"pending":P}. `options` is {"timeoutSeconds":10}
 * (0 to 86400; NULL or "" for the default of 10 seconds). When another process is the sender,
 * this waits for its progress. */
QV_API char* QV_CALL qv_client_flush(qv_handle handle, const char* options);

/* Log levels as a log handler receives them. */
#define QV_LOG_TRACE 0
#define QV_LOG_DEBUG 1
#define QV_LOG_INFORMATION 2
#define QV_LOG_WARNING 3
#define QV_LOG_ERROR 4
#define QV_LOG_CRITICAL 5

/* Receives one log line: its level (QV_LOG_*), its text (UTF-8, without a line end, keys masked
 * as in every log line; valid only during the call) and the context given with the handler. */
typedef void(QV_CALL* qv_log_handler)(int level, const char* text, void* context);

/* Installs a process-wide log handler: from now on every line the library would write to the
 * console (standard output) goes to `handler` instead, and the console is left alone. NULL
 * removes the handler and lines go to the console again. When this returns, no line is on its
 * way to the previous handler any more, so its context may be freed.
 * The handler may be called during any qv_* call and from the library's background threads, on
 * any thread, until it is removed; lines of one thread arrive in the order that thread logged
 * them. It must return normally (no exception, no longjmp out of it), must not call any qv_*
 * function, and should be quick: a slow handler holds up the thread that logs. Only clients
 * created with "enableLogging":true write console lines (see "logLevel"). */
QV_API void QV_CALL qv_set_log_handler(qv_log_handler handler, void* context);

#ifdef __cplusplus
}
#endif

#endif /* QUENVIRA_QUENVIRA_H */
