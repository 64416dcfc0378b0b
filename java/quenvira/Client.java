package quenvira;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * One client of the Quenvira native library, over {@link NativeBridge}: JSON text in, the whole
 * reply's JSON text ({@code {"ok":true,...}}) out. A reply with {@code "ok":false} throws {@link
 * QuenviraException} with its code and message. Close it with {@link #close} or
 * try-with-resources; a second close does nothing, and a call after it throws
 * IllegalStateException. A Client may be used from any number of threads at once; each call
 * blocks up to its bound in quenvira.h.
 *
 * <p>The libraries are loaded on first use, or by {@link #loadLibraries(String, String)}. Each is
 * found through its environment variable naming the file ({@code QUENVIRA_JNI_LIBRARY} for the
 * bridge, {@code QUENVIRA_LIBRARY} for the main library), else beside this jar, else by the
 * system's loader.
 */
public final class Client implements AutoCloseable {
  private static final boolean WINDOWS =
      System.getProperty("os.name", "").toLowerCase(java.util.Locale.ROOT).startsWith("windows");
  private static final Object LOADING = new Object();
  private static volatile boolean loaded;

  private final long handle;
  private final Object closing = new Object();
  private volatile boolean closed;

  /** Creates a client from its options ({@code {"licenseKey":..,"serverEndpoint":..}}; null for defaults). */
  public Client(String optionsJson) {
    ensureLoaded();
    String reply = take(NativeBridge.clientCreate(bytes(optionsJson)));
    int at = reply.indexOf("\"handle\":");
    long value = 0;
    for (int i = at + 9; at >= 0 && i < reply.length() && Character.isDigit(reply.charAt(i)); i++) {
      value = value * 10 + (reply.charAt(i) - '0');
    }
    handle = value;
  }

  /** The library's version, such as {@code 0.1.0}. */
  public static String version() {
    ensureLoaded();
    String reply = take(NativeBridge.version());
    int at = reply.indexOf("\"version\":\"");
    return reply.substring(at + 11, reply.indexOf('"', at + 11));
  }

  /**
   * Loads the bridge and the main library from these files (null: found as described above).
   * Runs once; later calls do nothing.
   */
  public static void loadLibraries(String bridgeLibrary, String mainLibrary) {
    synchronized (LOADING) {
      if (loaded) return;
      List<String> reasons = new ArrayList<>();
      if (!loadBridge(bridgeLibrary, reasons) || !loadMain(mainLibrary, reasons)) {
        throw new QuenviraException("LibraryNotFound",
            "The Quenvira native libraries could not be loaded. Set QUENVIRA_JNI_LIBRARY and"
                + " QUENVIRA_LIBRARY to their files. Tried: " + String.join("; ", reasons));
      }
      loaded = true;
    }
  }

  private static void ensureLoaded() {
    if (!loaded) loadLibraries(null, null);
  }

  private static boolean loadBridge(String file, List<String> reasons) {
    for (String[] candidate : candidates(file, "QUENVIRA_JNI_LIBRARY",
             WINDOWS ? "quenvira_jni.dll" : "libquenvira_jni.so")) {
      try {
        if (candidate[1].equals("the system's loader")) {
          System.loadLibrary("quenvira_jni");
        } else {
          System.load(new File(candidate[0]).getAbsolutePath());
        }
        return true;
      } catch (UnsatisfiedLinkError | SecurityException e) {
        reasons.add(candidate[0] + " (" + candidate[1] + "): " + e.getMessage());
      }
    }
    return false;
  }

  private static boolean loadMain(String file, List<String> reasons) {
    for (String[] candidate : candidates(file, "QUENVIRA_LIBRARY",
             WINDOWS ? "quenvira.dll" : "libquenvira.so")) {
      String path = candidate[1].equals("the system's loader")
          ? (WINDOWS ? "quenvira.dll" : "libquenvira.so.0")
          : new File(candidate[0]).getAbsolutePath();
      String failure = NativeBridge.load(path);
      if (failure != null && failure.isEmpty()) return true;
      reasons.add(path + " (" + candidate[1] + "): " + failure);
    }
    return false;
  }

  // {file, where}: the file given, else the one the variable names (alone, so that a wrong value
  // is reported, not replaced by another copy), else beside the jar, then the system's loader.
  private static List<String[]> candidates(String given, String variable, String fileName) {
    List<String[]> list = new ArrayList<>();
    if (given != null) {
      list.add(new String[] {given, "given"});
      return list;
    }
    String named = System.getenv(variable);
    if (named != null && !named.isEmpty()) {
      list.add(new String[] {named, variable});
      return list;
    }
    try {
      File jar = new File(Client.class.getProtectionDomain().getCodeSource().getLocation().toURI());
      File beside = new File(jar.getParentFile(), fileName);
      if (beside.isFile()) list.add(new String[] {beside.getPath(), "beside the jar"});
    } catch (Exception e) {
      // No jar on a file system: only the system's loader is left.
    }
    list.add(new String[] {fileName, "the system's loader"});
    return list;
  }

  /** The client's handle in the C interface. */
  public long handle() {
    return handle;
  }

  /** Disposes of the client; a second close does nothing. */
  @Override
  public void close() {
    synchronized (closing) {
      if (closed) return;
      closed = true;
    }
    take(NativeBridge.dispose(handle));
  }

  /** Reports usage events: an array of events, or {@code {"events":[...]}}. */
  public String reportUsage(String eventsJson) {
    check();
    return take(NativeBridge.reportUsage(handle, bytes(eventsJson)));
  }

  /** The usage totals of a period: {@code {"from":..,"to":..}}, either optional; null for none. */
  public String usage(String queryJson) {
    check();
    return take(NativeBridge.usage(handle, bytes(queryJson)));
  }

  /**
   * Debits the balance: {@code {"feature":..,"operationId":..,"quantity":1}}. A debit that was
   * not applied is a reply with {@code "success":false} inside its {@code "result"}.
   */
  public String meterConsume(String requestJson) {
    check();
    return take(NativeBridge.meterConsume(handle, bytes(requestJson)));
  }

  /** The metered balance; a read that failed has {@code "success":false} inside its {@code "balance"}. */
  public String meterBalance() {
    check();
    return take(NativeBridge.meterBalance(handle));
  }

  /** Queues usage events in the durable outbox: {@code {"ok":true,"queued":N,"pending":P}}. */
  public String enqueueUsage(String eventsJson) {
    check();
    return take(NativeBridge.enqueueUsage(handle, bytes(eventsJson)));
  }

  /** The outbox's state: {@code {"ok":true,"outbox":{...}}}. */
  public String outboxStatus() {
    check();
    return take(NativeBridge.outboxStatus(handle));
  }

  /** Sends what is pending: {@code {"ok":true,"pending":P}}; options {@code {"timeoutSeconds":10}} or null. */
  public String flush(String optionsJson) {
    check();
    return take(NativeBridge.flush(handle, bytes(optionsJson)));
  }

  private void check() {
    if (closed) throw new IllegalStateException("the client is closed");
  }

  private static byte[] bytes(String json) {
    if (json == null) return null;
    if (json.indexOf('\0') >= 0) {
      // The library reads up to the first NUL: the rest would be dropped unseen.
      throw new QuenviraException("InvalidArgument", "The JSON text contains a NUL character.");
    }
    return json.getBytes(StandardCharsets.UTF_8);
  }

  // The reply's text, or QuenviraException for "ok":false. The bridge has copied and freed it.
  private static String take(byte[] reply) {
    if (reply == null) throw new OutOfMemoryError("the Quenvira library gave no reply");
    String text = new String(reply, StandardCharsets.US_ASCII);
    if (text.startsWith("{\"ok\":true")) return text;
    // A failure is always {"ok":false,"error":{"code":"...","message":"..."}}.
    String prefix = "{\"ok\":false,\"error\":{\"code\":";
    int[] at = {prefix.length()};
    String code = text.startsWith(prefix) ? readString(text, at) : null;
    String message = null;
    if (code != null && text.startsWith(",\"message\":", at[0])) {
      at[0] += 11;
      message = readString(text, at);
    }
    throw new QuenviraException(code != null ? code : "Exception", message != null ? message : text);
  }

  // The JSON string whose opening quote is at at[0], unescaped; null when there is none.
  private static String readString(String text, int[] at) {
    if (at[0] >= text.length() || text.charAt(at[0]) != '"') return null;
    StringBuilder out = new StringBuilder();
    for (int i = at[0] + 1; i < text.length(); i++) {
      char c = text.charAt(i);
      if (c == '"') {
        at[0] = i + 1;
        return out.toString();
      }
      if (c != '\\') {
        out.append(c);
        continue;
      }
      if (++i >= text.length()) return null;
      char e = text.charAt(i);
      switch (e) {
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'u':
          if (i + 4 >= text.length()) return null;
          try {
            out.append((char) Integer.parseInt(text.substring(i + 1, i + 5), 16));
          } catch (NumberFormatException bad) {
            return null;
          }
          i += 4;
          break;
        default: out.append(e);  // \" \\ \/
      }
    }
    return null;
  }
}
