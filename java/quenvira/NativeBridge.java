package quenvira;

/**
 * The Java face of the Quenvira native client. Load the bridge library first (for example
 * {@code System.load("/path/libquenvira_jni.so")}), then call {@link #load} once with the path of
 * the main library before any other method.
 *
 * <p>JSON arguments are UTF-8 bytes; every reply is the main library's JSON envelope as ASCII bytes
 * ({@code {"ok":true,...}} or {@code {"ok":false,"error":{"code":..,"message":..}}}). A method
 * returns null when the main library is not loaded or gave no reply.
 *
 * <p>{@code load} must run on one thread while no other method runs; the other methods may be
 * called from any number of threads at once.
 */
public final class NativeBridge {
  private NativeBridge() {}

  /**
   * Loads the main library; returns "" on success, else a message saying what went wrong: "the
   * library could not be loaded: " followed by the system loader's own reason (dlerror, or the
   * Windows error and its text), or that the library lacks qv_* functions.
   */
  public static native String load(String libraryPath);

  public static native byte[] version();

  /** Options such as {"licenseKey":..,"serverEndpoint":..}; null for defaults. */
  public static native byte[] clientCreate(byte[] optionsJson);

  public static native byte[] dispose(long handle);

  public static native byte[] reportUsage(long handle, byte[] eventsJson);

  public static native byte[] usage(long handle, byte[] queryJson);

  public static native byte[] meterBalance(long handle);

  public static native byte[] meterConsume(long handle, byte[] requestJson);

  /**
   * Queues usage events in the durable outbox: the same events as {@link #reportUsage}, on disk
   * before the reply {@code {"ok":true,"queued":N,"pending":P}}; never waits for the network.
   * Null when the loaded main library has no outbox.
   */
  public static native byte[] enqueueUsage(long handle, byte[] eventsJson);

  /** The outbox's pending events, last attempt and refused events; null without an outbox. */
  public static native byte[] outboxStatus(long handle);

  /**
   * Sends what is pending now; returns {@code {"ok":true,"pending":P}} once the outbox is empty
   * or the time-out ({"timeoutSeconds":10} by default) has passed. Null without an outbox.
   */
  public static native byte[] flush(long handle, byte[] optionsJson);
}
