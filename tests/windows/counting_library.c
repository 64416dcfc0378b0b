/* Stands between the Java bridge and quenvira.dll for the bridge host: every qv_* export forwards
 * to the real library beside it and remembers what passed, so the host can check the bytes the
 * bridge handed over and got back, and that each reply went back through qv_free. */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#define QUENVIRA_BUILDING
#include "quenvira/quenvira.h"

#define COUNTING_API __declspec(dllexport)

/* Stays NULL until the first forwarded call loads the library; later calls reuse the handle. */
static HMODULE real;
/* Replies handed out and not yet freed, matched by address. There is room for 64 at once; one
   given while the table is full is counted but not recorded, so its free would count as unknown. */
static char* outstanding[64];
static long given, freed, unknown_frees;
static char* last_reply;
static char* last_argument;
static int last_argument_null;

static FARPROC Real(const char* name) {
  if (real == NULL) {
    wchar_t path[MAX_PATH];
    HMODULE self = NULL;
    /* Finds this DLL by the address of one of its own variables, so the path does not depend on
       the working directory or the file's name. The reference count is left alone, so no release
       is owed. */
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        (LPCWSTR)&real, &self);
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\')
      --n;
    wcscpy(path + n, L"quenvira.dll");
    real = LoadLibraryW(path);
  }
  return real ? GetProcAddress(real, name) : NULL;
}

static char* Copy(const char* text) {
  if (text == NULL) return NULL;
  char* copy = malloc(strlen(text) + 1);
  if (copy) strcpy(copy, text);
  return copy;
}

static void Argument(const char* text) {
  free(last_argument);
  last_argument = Copy(text);
  last_argument_null = text == NULL;
}

/* Keeps a copy of the text, since the bridge has freed the original by the time the host looks,
   and returns the original pointer so that qv_free can recognise it. */
static char* Given(char* reply) {
  free(last_reply);
  last_reply = Copy(reply);
  if (reply != NULL) {
    ++given;
    for (int i = 0; i < 64; ++i) {
      if (outstanding[i] == NULL) {
        outstanding[i] = reply;
        break;
      }
    }
  }
  return reply;
}

typedef char* (*NoArg)(void);
typedef char* (*Text)(const char*);
typedef char* (*Handle)(qv_handle);
typedef char* (*HandleText)(qv_handle, const char*);
typedef void (*Free)(char*);

char* qv_version(void) {
  return Given(((NoArg)(void (*)(void))Real("qv_version"))());
}

/* A null pointer counts as nothing. The slot is cleared before the real free, because the
   allocator may hand the same address out again for a later reply. */
void qv_free(char* reply) {
  if (reply == NULL) return;
  int known = 0;
  for (int i = 0; i < 64; ++i) {
    if (outstanding[i] == reply) {
      outstanding[i] = NULL;
      known = 1;
      break;
    }
  }
  if (known)
    ++freed;
  else
    ++unknown_frees;
  ((Free)(void (*)(void))Real("qv_free"))(reply);
}

char* qv_client_create(const char* options) {
  Argument(options);
  return Given(((Text)(void (*)(void))Real("qv_client_create"))(options));
}

/* Records a null argument so that text from an earlier call is not taken for this one's. The name
   serves both as the export and, through #name, as the lookup string. */
#define HANDLE_ONLY(name)                                        \
  char* name(qv_handle handle) {                                 \
    Argument(NULL);                                              \
    return Given(((Handle)(void (*)(void))Real(#name))(handle)); \
  }
#define HANDLE_TEXT(name)                                                  \
  char* name(qv_handle handle, const char* text) {                         \
    Argument(text);                                                        \
    return Given(((HandleText)(void (*)(void))Real(#name))(handle, text)); \
  }

HANDLE_ONLY(qv_client_dispose)
HANDLE_ONLY(qv_client_meter_balance)
HANDLE_ONLY(qv_client_outbox_status)
HANDLE_TEXT(qv_client_report_usage)
HANDLE_TEXT(qv_client_usage)
HANDLE_TEXT(qv_client_meter_consume)
HANDLE_TEXT(qv_client_enqueue_usage)
HANDLE_TEXT(qv_client_flush)

/* What the host reads back. */
COUNTING_API long counting_outstanding(void) {
  return given - freed;
}
COUNTING_API long counting_unknown_frees(void) {
  return unknown_frees;
}
/* The copy lives only until the next reply replaces it, so read it before making another call. */
COUNTING_API const char* counting_last_reply(void) {
  return last_reply;
}
COUNTING_API const char* counting_last_argument(int* was_null) {
  *was_null = last_argument_null;
  return last_argument;
}
