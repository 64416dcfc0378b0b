package quenvira.tests;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.LongFunction;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import quenvira.NativeBridge;

/**
 * The bridge on a real JVM. Arguments: the bridge library, the main library, a library with only
 * part of the C interface, and a path where no library is.
 *
 * <p>The bridge's entry points are process-wide and only load changes them, so the tests run in
 * this order: before any load, after failed and partial loads, then with the main library.
 */
public final class BridgeTests {
  private static final String COULD_NOT_LOAD = "the library could not be loaded: ";
  private static final String MISSING_FUNCTIONS =
      "the library is missing qv_* functions (an older Quenvira native library?)";
  private static final String PARTIAL_VERSION_REPLY = "{\"ok\":true,\"version\":\"0.0.7\"}";
  private static final Pattern CREATED = Pattern.compile("^\\{\"ok\":true,\"handle\":(\\d+)\\}$");

  private interface Body {
    void run() throws Exception;
  }

  private static int passed;
  private static int failed;

  private BridgeTests() {}

  public static void main(String[] args) {
    if (args.length != 4) {
      System.err.println(
          "usage: BridgeTests <bridge> <main library> <partial library> <no library>");
      System.exit(2);
    }
    System.load(Path.of(args[0]).toAbsolutePath().toString());
    String mainLibrary = Path.of(args[1]).toAbsolutePath().toString();
    String partialLibrary = Path.of(args[2]).toAbsolutePath().toString();
    String noLibrary = Path.of(args[3]).toAbsolutePath().toString();

    test("every method answers null before any load", () -> {
      checkNull("version", NativeBridge.version());
      checkAllHandleMethodsNull(1);
    });

    test("load of a path without library, or of null, reports it and changes nothing", () -> {
      // The loader's own reason follows: here dlerror's, naming the path.
      checkEquals(COULD_NOT_LOAD + noLibrary
              + ": cannot open shared object file: No such file or directory",
          NativeBridge.load(noLibrary));
      checkEquals(COULD_NOT_LOAD + "no path was given", NativeBridge.load(null));
      checkNull("version", NativeBridge.version());
    });

    test("load of a partial library reports missing functions; only found entry points answer",
        () -> {
          checkEquals(MISSING_FUNCTIONS, NativeBridge.load(partialLibrary));
          checkEquals(PARTIAL_VERSION_REPLY, text(NativeBridge.version()));
          checkAllHandleMethodsNull(1);
        });

    test("a failed load keeps the entry points of the earlier load", () -> {
      check(NativeBridge.load(noLibrary).startsWith(COULD_NOT_LOAD), "load of no library");
      checkEquals(PARTIAL_VERSION_REPLY, text(NativeBridge.version()));
    });

    test("load of the main library succeeds, and again a second time", () -> {
      checkEquals("", NativeBridge.load(mainLibrary));
      checkEquals("", NativeBridge.load(mainLibrary));
      String version = text(NativeBridge.version());
      check(version.matches("^\\{\"ok\":true,\"version\":\"\\d+\\.\\d+\\.\\d+\"\\}$"),
          "version reply: " + version);
    });

    test("clientCreate(null) creates a client that dispose then removes", () -> {
      long handle = created(NativeBridge.clientCreate(null));
      checkEquals("{\"ok\":true}", text(NativeBridge.dispose(handle)));
      checkEquals(invalidHandle(handle), text(NativeBridge.dispose(handle)));
    });

    test("a JSON argument reaches the main library cut at its first zero byte", () -> {
      long handle = created(NativeBridge.clientCreate(utf8("{\"licenseKey\":\"a\"}\0garbage")));
      checkEquals("{\"ok\":true}", text(NativeBridge.dispose(handle)));
      // Without the zero byte the same garbage is a fault, so the cut is what made it pass.
      String faulty = text(NativeBridge.clientCreate(utf8("{\"licenseKey\":\"a\"}garbage")));
      check(faulty.startsWith("{\"ok\":false,\"error\":{\"code\":\"InvalidArgument\""),
          "reply: " + faulty);
    });

    test("replies of every method on a handle without client are exactly the error bytes", () -> {
      // The bytes must equal the reply text: no terminating zero, nothing cut off.
      for (long handle : new long[] {987654321L, 0L, -5L, Long.MAX_VALUE, Long.MIN_VALUE}) {
        for (HandleCall call : handleCalls()) {
          byte[] reply = call.method.apply(handle);
          checkEquals(call.name + "(" + handle + ")", invalidHandle(handle), text(reply));
        }
      }
    });

    test("the outbox calls queue durably, report and flush", () -> {
      // A key of its own per run, since the per-user data folder outlives the test.
      String key = "OUTBOX-JAVA-" + System.nanoTime();
      long handle = created(NativeBridge.clientCreate(
          utf8("{\"licenseKey\":\"" + key + "\",\"serverEndpoint\":\"http://127.0.0.1:9/api\"}")));
      checkEquals("{\"ok\":true,\"queued\":2,\"pending\":2}",
          text(NativeBridge.enqueueUsage(
              handle, utf8("[{\"eventId\":\"j-1\",\"quantity\":1},{\"eventId\":\"j-2\"}]"))));
      String status = text(NativeBridge.outboxStatus(handle));
      check(status.startsWith("{\"ok\":true,\"outbox\":{\"pendingEvents\":2,\"pendingBatches\":1,"),
          "status: " + status);
      checkEquals("{\"ok\":true,\"pending\":2}",
          text(NativeBridge.flush(handle, utf8("{\"timeoutSeconds\":0}"))));
      checkEquals("{\"ok\":true}", text(NativeBridge.dispose(handle)));
    });

    test("many threads calling at once get distinct clients and whole replies", () -> {
      final int threads = 16;
      final int rounds = 40;
      Set<Long> handles = ConcurrentHashMap.newKeySet();
      AtomicReference<Throwable> firstFault = new AtomicReference<>();
      CountDownLatch start = new CountDownLatch(1);
      List<Thread> workers = new ArrayList<>();
      for (int t = 0; t < threads; t++) {
        final String key = "{\"licenseKey\":\"THREAD-" + t + "\"}";
        Thread worker = new Thread(() -> {
          try {
            start.await();
            for (int i = 0; i < rounds; i++) {
              check(text(NativeBridge.version()).startsWith("{\"ok\":true,"), "version");
              long handle = created(NativeBridge.clientCreate(utf8(key)));
              check(handles.add(handle), "handle issued twice: " + handle);
              checkEquals("{\"ok\":true}", text(NativeBridge.dispose(handle)));
              checkEquals(invalidHandle(handle), text(NativeBridge.meterBalance(handle)));
            }
          } catch (Throwable fault) {
            firstFault.compareAndSet(null, fault);
          }
        });
        workers.add(worker);
        worker.start();
      }
      start.countDown();
      for (Thread worker : workers) {
        worker.join();
      }
      if (firstFault.get() != null) {
        throw new AssertionError(firstFault.get().getMessage(), firstFault.get());
      }
      checkEquals(threads * rounds, handles.size());
    });

    System.out.println(passed + " passed, " + failed + " failed");
    System.exit(failed == 0 ? 0 : 1);
  }

  private static final class HandleCall {
    final String name;
    final LongFunction<byte[]> method;

    HandleCall(String name, LongFunction<byte[]> method) {
      this.name = name;
      this.method = method;
    }
  }

  private static List<HandleCall> handleCalls() {
    byte[] events = utf8("[{\"eventId\":\"e-1\",\"inputTokens\":1}]");
    byte[] query = utf8("{}");
    byte[] request = utf8("{\"feature\":\"export\",\"operationId\":\"op-1\"}");
    return List.of(new HandleCall("dispose", NativeBridge::dispose),
        new HandleCall("reportUsage", h -> NativeBridge.reportUsage(h, events)),
        new HandleCall("usage", h -> NativeBridge.usage(h, query)),
        new HandleCall("meterBalance", NativeBridge::meterBalance),
        new HandleCall("meterConsume", h -> NativeBridge.meterConsume(h, request)),
        new HandleCall("enqueueUsage", h -> NativeBridge.enqueueUsage(h, events)),
        new HandleCall("outboxStatus", NativeBridge::outboxStatus),
        new HandleCall("flush", h -> NativeBridge.flush(h, query)));
  }

  private static void checkAllHandleMethodsNull(long handle) {
    checkNull("clientCreate", NativeBridge.clientCreate(utf8("{}")));
    checkNull("clientCreate(null)", NativeBridge.clientCreate(null));
    for (HandleCall call : handleCalls()) {
      checkNull(call.name, call.method.apply(handle));
    }
  }

  private static String invalidHandle(long handle) {
    return "{\"ok\":false,\"error\":{\"code\":\"InvalidHandle\",\"message\":\"No client with handle "
        + handle + ".\"}}";
  }

  private static long created(byte[] reply) {
    String text = text(reply);
    Matcher m = CREATED.matcher(text);
    check(m.matches(), "clientCreate reply: " + text);
    long handle = Long.parseLong(m.group(1));
    check(handle > 0, "handle " + handle);
    return handle;
  }

  private static byte[] utf8(String text) { return text.getBytes(StandardCharsets.UTF_8); }

  /** The reply as text; a reply must exist and be plain ASCII without any zero byte. */
  private static String text(byte[] reply) {
    check(reply != null, "no reply");
    for (byte b : reply) {
      check(b > 0, "reply holds byte " + (b & 0xff));
    }
    return new String(reply, StandardCharsets.US_ASCII);
  }

  private static void test(String name, Body body) {
    try {
      body.run();
      passed++;
      System.out.println("PASS " + name);
    } catch (Throwable fault) {
      failed++;
      System.out.println("FAIL " + name + ": " + fault.getMessage());
    }
  }

  private static void check(boolean condition, String message) {
    if (!condition) {
      throw new AssertionError(message);
    }
  }

  private static void checkNull(String what, Object value) {
    check(value == null, what + " should answer null");
  }

  private static void checkEquals(Object expected, Object actual) {
    checkEquals("value", expected, actual);
  }

  private static void checkEquals(String what, Object expected, Object actual) {
    check(expected.equals(actual), what + ": expected <" + expected + "> but got <" + actual + ">");
  }
}
