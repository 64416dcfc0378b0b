/* Stands in for the JVM, which this machine does not have for Windows: hands the bridge's exports
 * a JNIEnv of its own (only the functions the bridge calls) and checks the bytes going in and
 * out, the null answers before a successful load, and that every reply went back to qv_free.
 *
 *   jni_host BRIDGE_DLL COUNTING_DLL PARTIAL_DLL MISSING_PATH
 * COUNTING_DLL forwards to the quenvira.dll beside it; its folder name may hold any letters. */
#include <jni.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* The objects behind the JNI references. */
typedef struct {
  jsize length;
  /* The data follows the length in one allocation, and a pointer to the whole is what passes for
     the JNI reference. */
  jbyte bytes[];
} FakeArray;
typedef struct {
  jsize length;
  jchar chars[];
} FakeString;
typedef struct {
  char* utf;
} FakeUtf;

static int failures, checks;
/* Raised by GetStringChars and ReleaseStringChars. Equal values mean the bridge gave back every
   character buffer it took. */
static long strings_released, strings_taken;

/* Counts and prints a failure but carries on, so code that goes on to use a checked pointer needs
   its own guard. The condition is evaluated once. */
#define CHECK(cond, ...)                    \
  do {                                      \
    ++checks;                               \
    if (!(cond)) {                          \
      ++failures;                           \
      printf("FAILED line %d: ", __LINE__); \
      printf(__VA_ARGS__);                  \
      printf("\n");                         \
    }                                       \
  } while (0)

static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
  (void)env;
  return ((FakeArray*)array)->length;
}
static void JNICALL GetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize len,
                                       jbyte* buf) {
  (void)env;
  memcpy(buf, ((FakeArray*)array)->bytes + start, (size_t)len);
}
static jbyteArray JNICALL NewByteArray(JNIEnv* env, jsize len) {
  (void)env;
  /* One byte more than asked for, so that a write just past the end lands in memory owned here and
     changes the 0x5A that ExpectForwarded looks for. */
  FakeArray* array = malloc(sizeof(FakeArray) + (size_t)len + 1);
  array->length = len;
  memset(array->bytes, 0x5A, (size_t)len + 1); /* no NUL where the bridge does not write */
  return (jbyteArray)array;
}
static void JNICALL SetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize len,
                                       const jbyte* buf) {
  (void)env;
  memcpy(((FakeArray*)array)->bytes + start, buf, (size_t)len);
}
static jstring JNICALL NewStringUTF(JNIEnv* env, const char* utf) {
  (void)env;
  FakeUtf* text = malloc(sizeof *text);
  /* Copied because the bridge's buffer need not outlive the call. */
  text->utf = _strdup(utf);
  return (jstring)text;
}
static jsize JNICALL GetStringLength(JNIEnv* env, jstring text) {
  (void)env;
  return ((FakeString*)text)->length;
}
static const jchar* JNICALL GetStringChars(JNIEnv* env, jstring text, jboolean* copy) {
  (void)env;
  /* Hands out the stored characters themselves and says so, which is why the release below frees
     nothing and only counts. */
  if (copy) *copy = JNI_FALSE;
  ++strings_taken;
  return ((FakeString*)text)->chars;
}
static void JNICALL ReleaseStringChars(JNIEnv* env, jstring text, const jchar* chars) {
  (void)env;
  (void)text;
  (void)chars;
  ++strings_released;
}

/* wchar_t is 16 bits wide on Windows, so its units copy straight into jchar, surrogate pairs
   included. No terminating zero is stored, as with a real Java string: the bridge has to go by the
   length. */
static jstring Str(const wchar_t* text) {
  size_t n = wcslen(text);
  FakeString* s = malloc(sizeof(FakeString) + n * sizeof(jchar));
  s->length = (jsize)n;
  memcpy(s->chars, text, n * sizeof(jchar));
  return (jstring)s;
}
/* The length is passed in, not measured, so the data may hold zero bytes. None is added at the end
   either. */
static jbyteArray Bytes(const char* data, size_t n) {
  FakeArray* array = malloc(sizeof(FakeArray) + n);
  array->length = (jsize)n;
  memcpy(array->bytes, data, n);
  return (jbyteArray)array;
}

typedef jstring(JNICALL* LoadFn)(JNIEnv*, jclass, jstring);
typedef jbyteArray(JNICALL* NoArgFn)(JNIEnv*, jclass);
typedef jbyteArray(JNICALL* TextFn)(JNIEnv*, jclass, jbyteArray);
typedef jbyteArray(JNICALL* HandleFn)(JNIEnv*, jclass, jlong);
typedef jbyteArray(JNICALL* HandleTextFn)(JNIEnv*, jclass, jlong, jbyteArray);

static HMODULE bridge, counting;
/* In C a JNIEnv is itself a pointer to the function table, so this variable holds that pointer and
   env, its address, is what the bridge receives. */
static JNIEnv env_storage;
static JNIEnv* env = &env_storage;

static FARPROC Export(const char* name) {
  FARPROC fn = GetProcAddress(bridge, name);
  CHECK(fn != NULL, "the bridge lacks %s", name);
  return fn;
}

/* The reply bytes equal the library's reply up to its NUL, and it went back to qv_free. */
static void ExpectForwarded(const char* what, jbyteArray result) {
  typedef long (*Count)(void);
  typedef const char* (*Text)(void);
  const char* reply = ((Text)(void (*)(void))GetProcAddress(counting, "counting_last_reply"))();
  long outstanding = ((Count)(void (*)(void))GetProcAddress(counting, "counting_outstanding"))();
  CHECK(result != NULL && reply != NULL, "%s: no reply", what);
  if (result && reply) {
    FakeArray* array = (FakeArray*)result;
    CHECK((size_t)array->length == strlen(reply) && memcmp(array->bytes, reply, strlen(reply)) == 0,
          "%s: the bytes differ from the library's reply %s", what, reply);
    CHECK(array->bytes[array->length] == 0x5A, "%s: a byte past the reply was written", what);
  }
  CHECK(outstanding == 0, "%s: %ld replies not freed", what, outstanding);
}

/* The text belongs to the counting library and is replaced by the next recorded argument, so use
   it before calling the bridge again. */
static const char* LastArgument(int* was_null) {
  typedef const char* (*Arg)(int*);
  return ((Arg)(void (*)(void))GetProcAddress(counting, "counting_last_argument"))(was_null);
}

static const char* Utf(jstring text) {
  return text ? ((FakeUtf*)text)->utf : "<null>";
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: jni_host BRIDGE COUNTING PARTIAL MISSING\n");
    return 2;
  }
  /* Zeroed, so a JNI function not filled in below is a null pointer, and a bridge that starts to
     call one crashes at that call. */
  struct JNINativeInterface_* table = calloc(1, sizeof *table);
  table->GetArrayLength = GetArrayLength;
  table->GetByteArrayRegion = GetByteArrayRegion;
  table->NewByteArray = NewByteArray;
  table->SetByteArrayRegion = SetByteArrayRegion;
  table->NewStringUTF = NewStringUTF;
  table->GetStringLength = GetStringLength;
  table->GetStringChars = GetStringChars;
  table->ReleaseStringChars = ReleaseStringChars;
  env_storage = table;

  /* The paths as UTF-16, whatever letters they hold (argv has them in the system's code page). */
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  /* The program name counts too, so five means four paths. */
  if (wide == NULL || count != 5) return 2;
  /* In order: the bridge, the counting library, the partial library and the missing file. The
     loads below use the last three from the end backwards, failures first. */
  const wchar_t* paths[4] = {wide[1], wide[2], wide[3], wide[4]};
  bridge = LoadLibraryW(paths[0]);
  if (bridge == NULL) {
    printf("cannot load the bridge\n");
    return 1;
  }
  LoadFn load = (LoadFn)(void (*)(void))Export("Java_quenvira_NativeBridge_load");
  NoArgFn version = (NoArgFn)(void (*)(void))Export("Java_quenvira_NativeBridge_version");
  TextFn create = (TextFn)(void (*)(void))Export("Java_quenvira_NativeBridge_clientCreate");
  HandleFn dispose = (HandleFn)(void (*)(void))Export("Java_quenvira_NativeBridge_dispose");
  HandleFn balance = (HandleFn)(void (*)(void))Export("Java_quenvira_NativeBridge_meterBalance");
  HandleFn status = (HandleFn)(void (*)(void))Export("Java_quenvira_NativeBridge_outboxStatus");
  HandleTextFn report =
      (HandleTextFn)(void (*)(void))Export("Java_quenvira_NativeBridge_reportUsage");
  HandleTextFn usage = (HandleTextFn)(void (*)(void))Export("Java_quenvira_NativeBridge_usage");
  HandleTextFn consume =
      (HandleTextFn)(void (*)(void))Export("Java_quenvira_NativeBridge_meterConsume");
  HandleTextFn enqueue =
      (HandleTextFn)(void (*)(void))Export("Java_quenvira_NativeBridge_enqueueUsage");
  HandleTextFn flush = (HandleTextFn)(void (*)(void))Export("Java_quenvira_NativeBridge_flush");
  /* Stops here if an export was not found, since the calls below would go through a null pointer. */
  if (failures) return 1;
  jbyteArray json = Bytes("{}", 2);

  /* Before any load: every forwarding method answers null. */
  CHECK(version(env, NULL) == NULL, "version before load");
  CHECK(create(env, NULL, json) == NULL, "clientCreate before load");
  CHECK(dispose(env, NULL, 1) == NULL, "dispose before load");
  CHECK(balance(env, NULL, 1) == NULL, "meterBalance before load");
  CHECK(status(env, NULL, 1) == NULL, "outboxStatus before load");
  CHECK(report(env, NULL, 1, json) == NULL, "reportUsage before load");
  CHECK(usage(env, NULL, 1, json) == NULL, "usage before load");
  CHECK(consume(env, NULL, 1, json) == NULL, "meterConsume before load");
  CHECK(enqueue(env, NULL, 1, json) == NULL, "enqueueUsage before load");
  CHECK(flush(env, NULL, 1, json) == NULL, "flush before load");

  /* The loader's own reason follows: the Windows error and its text. */
  const char* no_load = "the library could not be loaded: error 126";
  const char* missing = "the library is missing qv_* functions (an older Quenvira native library?)";
  const char* not_loaded = Utf(load(env, NULL, Str(paths[3])));
  CHECK(strncmp(not_loaded, no_load, strlen(no_load)) == 0, "load of a missing file: %s",
        not_loaded);
  /* Both failing loads come before the good one, which then also shows that a failed load does not
     prevent a later one. */
  CHECK(strcmp(Utf(load(env, NULL, Str(paths[2]))), missing) == 0, "load of a partial library");
  /* One string for each of the two loads so far, and the release is due on the failing paths as
     well. */
  CHECK(strings_taken == 2 && strings_released == 2, "path characters taken %ld, released %ld",
        strings_taken, strings_released);

  /* An empty text, not null, is the answer for success; Utf would turn null into "<null>" and fail
     the comparison. */
  CHECK(strcmp(Utf(load(env, NULL, Str(paths[1]))), "") == 0, "load of the library");
  /* Looks up a module that is already loaded and never loads one itself, so finding it shows that
     the bridge loaded this very path. It has to come after the load. */
  counting = GetModuleHandleW(paths[1]);
  CHECK(counting != NULL, "the bridge did not load the library at its UTF-16 path");
  if (counting == NULL) return 1;
  CHECK(strcmp(Utf(load(env, NULL, Str(paths[1]))), "") == 0, "second load of the library");

  /* From here on the counting library is in place, which ExpectForwarded needs to look up its
     counters. */
  ExpectForwarded("version", version(env, NULL));
  int was_null = 0;
  ExpectForwarded("clientCreate(null)", create(env, NULL, NULL));
  LastArgument(&was_null);
  CHECK(was_null, "a null array must reach the library as a null text");

  static const char cut[] =
      "{\"licenseKey\":\"K-1\",\"serverEndpoint\":\"http://127.0.0.1:9/api\"}\0"
      "{\"ignored\":true}";
  /* sizeof cut - 1 drops only the final NUL, so the bytes after the inner zero are handed over
     too. The strcmp below stops at that inner zero and so expects just the first object. */
  ExpectForwarded("clientCreate(with a zero byte)", create(env, NULL, Bytes(cut, sizeof cut - 1)));
  const char* argument = LastArgument(&was_null);
  CHECK(!was_null && argument && strcmp(argument, cut) == 0,
        "the argument must reach the library cut at the zero byte: %s", argument);

  const char* events = "[{\"eventId\":\"jni-1\",\"inputTokens\":1}]";
  ExpectForwarded("reportUsage", report(env, NULL, 2, Bytes(events, strlen(events))));
  argument = LastArgument(&was_null);
  CHECK(argument && strcmp(argument, events) == 0, "reportUsage argument %s", argument);
  ExpectForwarded("usage", usage(env, NULL, 2, Bytes("{}", 2)));
  ExpectForwarded("meterConsume", consume(env, NULL, 2, Bytes("{}", 2)));
  ExpectForwarded("meterBalance", balance(env, NULL, 2));
  /* Error replies are as good as others for these checks, which compare bytes and frees and not
     what the reply says. The flush below passes a null array in the same way as the first create
     did. */
  ExpectForwarded("enqueueUsage", enqueue(env, NULL, 999, Bytes(events, strlen(events))));
  ExpectForwarded("outboxStatus", status(env, NULL, 999));
  ExpectForwarded("flush", flush(env, NULL, 999, NULL));
  jbyteArray gone = dispose(env, NULL, 4242);
  ExpectForwarded("dispose(never issued)", gone);
  /* ExpectForwarded only notes a missing reply and returns, so the bytes are guarded here. They
     have no NUL; a reply shorter than the expected prefix ends the comparison at its 0x5A byte at
     the latest. */
  if (gone) {
    const char* expected = "{\"ok\":false,\"error\":{\"code\":\"InvalidHandle\"";
    CHECK(strncmp((const char*)((FakeArray*)gone)->bytes, expected, strlen(expected)) == 0,
          "dispose of an unknown handle answers InvalidHandle");
  }
  ExpectForwarded("dispose", dispose(env, NULL, 1));

  typedef long (*Count)(void);
  /* Asked last so that it covers the frees of the whole run. The outstanding count alone would not
     show these, as unknown frees do not lower it. */
  CHECK(((Count)(void (*)(void))GetProcAddress(counting, "counting_unknown_frees"))() == 0,
        "qv_free was handed a pointer the library never gave");
  printf("bridge host: %d checks, %d failed\n", checks, failures);
  /* 0 means all checks held and 1 that a check or a load failed; 2 is returned earlier for a wrong
     command line. */
  return failures == 0 ? 0 : 1;
}
