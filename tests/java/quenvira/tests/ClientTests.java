package quenvira.tests;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.UUID;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import quenvira.Client;
import quenvira.QuenviraException;

/**
 * quenvira.Client against the stand-in service. Needs QUENVIRA_JNI_LIBRARY, QUENVIRA_LIBRARY and
 * QUENVIRA_TEST_ENDPOINT. With the argument --version-only it prints the version, or the
 * QuenviraException's code and message (the library-not-found test runs itself that way).
 */
public final class ClientTests {
  private static final String ENDPOINT = System.getenv("QUENVIRA_TEST_ENDPOINT");
  // Under AddressSanitizer freed memory waits in its quarantine: resident memory grows by design.
  private static final boolean SANITIZED = System.getenv("QUENVIRA_TEST_SANITIZED") != null;
  private static final Pattern BALANCE = Pattern.compile("\"balance\":(-?\\d+(?:\\.\\d+)?)");
  private static int passed;
  private static int failed;

  private interface Body {
    void run() throws Exception;
  }

  private ClientTests() {}

  public static void main(String[] args) throws Exception {
    if (args.length == 1 && args[0].equals("--version-only")) {
      try {
        System.out.println(Client.version());
      } catch (QuenviraException e) {
        System.out.println(e.getCode());
        System.out.println(e.getMessage());
      }
      return;
    }
    test("version", () -> check(Client.version().matches("\\d+\\.\\d+\\.\\d+"), "version"));
    test("every operation once", ClientTests::everyOperation);
    test("ok:false replies and refused arguments", ClientTests::errors);
    test("a closed client", ClientTests::closedClient);
    test("the library not found says where and why", ClientTests::notFound);
    test("8 threads at once", ClientTests::concurrent);
    test("10,000 calls keep resident memory flat", ClientTests::memory);
    System.out.println(passed + " passed, " + failed + " failed");
    System.exit(failed == 0 ? 0 : 1);
  }

  private static String options(String licenseKey, String extra) {
    return "{\"licenseKey\":\"" + licenseKey + "\",\"serverEndpoint\":\"" + ENDPOINT
        + "\",\"timeoutSeconds\":10" + extra + "}";
  }

  private static String options() {
    return options("DEMO-LICENSE-0001", "");
  }

  private static String id(String prefix) {
    return prefix + "-" + UUID.randomUUID();
  }

  private static java.math.BigDecimal balance(String reply) {
    Matcher m = BALANCE.matcher(reply);
    check(m.find(), reply);
    return new java.math.BigDecimal(m.group(1));
  }

  private static void everyOperation() {
    try (Client client = new Client(options())) {
      String e2 = id("java-\u00e9");
      String report = client.reportUsage("[{\"eventId\":\"" + id("java") + "\",\"inputTokens\":5},"
          + "{\"eventId\":\"" + e2 + "\",\"meter\":\"pages\",\"quantity\":2}]");
      check(report.contains("\"accepted\":2"), report);
      check(report.contains(e2.replace("\u00e9", "\\u00E9")), report);  // UTF-8 in
      check(client.usage(null).startsWith("{\"ok\":true,\"usage\":"), "usage");
      check(client.usage("{\"from\":\"2025-01-01\"}").contains("\"total\""), "usage with a query");
      java.math.BigDecimal before = balance(client.meterBalance());
      String request = "{\"feature\":\"export\",\"operationId\":\"" + id("op") + "\"}";
      String debit = client.meterConsume(request);
      check(debit.startsWith("{\"ok\":true,\"result\":{\"success\":true"), debit);
      check(debit.contains("\"costApplied\":2.50"), debit);
      check(balance(debit).equals(before.subtract(new java.math.BigDecimal("2.50"))), debit);
      check(client.meterConsume(request).contains("\"idempotentReplay\":true"), "replay");
      String queued = client.enqueueUsage("[{\"eventId\":\"" + id("java-q") + "\"}]");
      check(queued.startsWith("{\"ok\":true,\"queued\":1,"), queued);
      check(client.outboxStatus().contains("\"pendingEvents\":"), "outbox");
      checkEquals("{\"ok\":true,\"pending\":0}", client.flush("{\"timeoutSeconds\":20}"));
      checkEquals("{\"ok\":true,\"pending\":0}", client.flush(null));
    }
  }

  private static void errors() {
    try (Client client = new Client(options())) {
      QuenviraException e = throwsQuenvira(() -> client.meterConsume("{\"feature\":\"export\"}"));
      checkEquals("InvalidArgument", e.getCode());
      checkEquals("feature and operationId are required, and quantity must be at least 1.",
          e.getMessage());
      checkEquals("InvalidBatch", throwsQuenvira(() -> client.reportUsage("[]")).getCode());
      checkEquals("InvalidArgument", throwsQuenvira(() -> client.reportUsage("[{")).getCode());
      checkEquals("InvalidArgument", throwsQuenvira(() -> client.reportUsage("[]\0{}")).getCode());
      checkEquals("InvalidArgument",
          throwsQuenvira(() -> client.flush("{\"timeoutSeconds\":-1}")).getCode());
      String failedDebit = client.meterConsume(
          "{\"feature\":\"no-such-feature\",\"operationId\":\"" + id("op") + "\"}");
      check(failedDebit.startsWith("{\"ok\":true,\"result\":{\"success\":false"), failedDebit);
    }
    try (Client unlicensed = new Client(options("", ""))) {
      checkEquals("InvalidLicense",
          throwsQuenvira(() -> unlicensed.reportUsage("[{\"eventId\":\"e-1\"}]")).getCode());
    }
    checkEquals("InvalidArgument",
        throwsQuenvira(() -> new Client(options("k", ",\"timeoutSeconds\":0"))).getCode());
  }

  private static void closedClient() {
    Client client = new Client(options());
    client.close();
    client.close();  // a second close does nothing
    try {
      client.meterBalance();
      throw new AssertionError("a call on a closed client went through");
    } catch (IllegalStateException expected) {
      // the Java idiom for a closed resource
    }
  }

  private static void notFound() throws Exception {
    Path missing = Path.of(System.getProperty("java.io.tmpdir"), "no-such-libquenvira.so");
    ProcessBuilder builder = new ProcessBuilder(
        Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-cp",
        System.getProperty("java.class.path"), ClientTests.class.getName(), "--version-only");
    builder.environment().put("QUENVIRA_LIBRARY", missing.toString());
    builder.redirectErrorStream(true);
    Process child = builder.start();
    String[] lines = new String(child.getInputStream().readAllBytes()).split("\n");
    child.waitFor();
    checkEquals("LibraryNotFound", lines[0]);
    check(lines[1].contains("QUENVIRA_LIBRARY") && lines[1].contains(missing.toString()), lines[1]);
    check(lines[1].contains("No such file"), lines[1]);  // the loader's own reason
  }

  private static void concurrent() throws Exception {
    try (Client client = new Client(options())) {
      java.math.BigDecimal start = balance(client.meterBalance());
      ExecutorService pool = Executors.newFixedThreadPool(8);
      try {
        List<Future<String>> results = new ArrayList<>();
        for (int i = 0; i < 8; i++) {
          String request = "{\"feature\":\"export\",\"operationId\":\"" + id("op") + "\"}";
          results.add(pool.submit(() -> client.meterConsume(request)));
          results.add(pool.submit(client::meterBalance));
        }
        for (Future<String> result : results) {
          String reply = result.get();
          check(reply.contains("{\"success\":true"), reply);
        }
      } finally {
        pool.shutdown();
      }
      check(balance(client.meterBalance()).equals(
                start.subtract(new java.math.BigDecimal("20.00"))), "balance after 8 debits");
    }
  }

  private static long residentBytes() throws Exception {
    String[] fields = Files.readString(Path.of("/proc/self/statm")).trim().split(" ");
    return Long.parseLong(fields[1]) * 4096;
  }

  private static void memory() throws Exception {
    try (Client client = new Client(options())) {
      Client closed = new Client(options());
      closed.close();
      Body calls = () -> {};
      int[] n = {0};
      calls = () -> {
        for (int i = 0; i < n[0]; i++) {
          Client.version();
          check(client.meterBalance().contains("{\"success\":true"), "balance");
          try {
            client.reportUsage("[]");  // "ok":false: an empty batch
          } catch (QuenviraException expected) {
            // InvalidBatch
          }
        }
      };
      n[0] = 3000;
      calls.run();
      System.gc();
      long before = residentBytes();
      n[0] = 10000;
      calls.run();
      System.gc();
      long growth = residentBytes() - before;
      System.err.println("java: resident memory growth over 10,000 x 3 calls: " + growth / 1024 + " KiB");
      // A leaked balance reply alone would be over 4 MiB here.
      check(SANITIZED || growth < 3 * 1024 * 1024, "grew by " + growth + " bytes");
    }
  }

  private static QuenviraException throwsQuenvira(Body body) {
    try {
      body.run();
    } catch (QuenviraException e) {
      check(e.getMessage() != null && !e.getMessage().isEmpty(), "a message");
      return e;
    } catch (Exception e) {
      throw new AssertionError("expected QuenviraException, got " + e);
    }
    throw new AssertionError("expected QuenviraException");
  }

  private static void test(String name, Body body) {
    try {
      body.run();
      passed++;
      System.out.println("ok   " + name);
    } catch (Throwable e) {
      failed++;
      System.out.println("FAIL " + name + ": " + e);
      e.printStackTrace(System.out);
    }
  }

  private static void check(boolean condition, String what) {
    if (!condition) throw new AssertionError("check failed: " + what);
  }

  private static void checkEquals(String expected, String actual) {
    if (!expected.equals(actual)) {
      throw new AssertionError("expected <" + expected + "> but was <" + actual + ">");
    }
  }
}
