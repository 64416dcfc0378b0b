package quenvira.example;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import quenvira.NativeBridge;

/**
 * Loads the bridge and the main library, then makes every call once against the service at the
 * given base URL, printing each reply.
 *
 * <p>Usage: Demo &lt;libquenvira_jni.so&gt; &lt;libquenvira.so&gt; &lt;service base URL&gt;
 */
public final class Demo {
  private Demo() {}

  public static void main(String[] args) {
    if (args.length != 3) {
      System.err.println("usage: Demo <bridge library> <main library> <service base URL>");
      System.exit(2);
    }
    System.load(Path.of(args[0]).toAbsolutePath().toString());
    String failure = NativeBridge.load(Path.of(args[1]).toAbsolutePath().toString());
    if (!failure.isEmpty()) {
      System.err.println("load: " + failure);
      System.exit(1);
    }
    String endpoint = args[2];

    print("version", NativeBridge.version());
    String created = print("clientCreate",
        NativeBridge.clientCreate(json("{\"licenseKey\":\"DEMO-LICENSE-0001\",\"serverEndpoint\":\""
            + endpoint + "\",\"enableLogging\":false}")));
    Matcher m = Pattern.compile("\"handle\":(\\d+)").matcher(created);
    if (!m.find()) {
      System.err.println("no client was created");
      System.exit(1);
    }
    long handle = Long.parseLong(m.group(1));

    // Event ids and operation ids are the caller's: a run-unique suffix keeps reruns distinct.
    String run = Long.toString(System.currentTimeMillis());
    print("reportUsage",
        NativeBridge.reportUsage(handle,
            json("[{\"eventId\":\"java-demo-" + run
                + "-1\",\"meter\":\"llm\",\"model\":\"demo-model\",\"inputTokens\":120,"
                + "\"outputTokens\":45},"
                + "{\"eventId\":\"java-demo-" + run
                + "-2\",\"meter\":\"export\",\"quantity\":3}]")));
    print("usage", NativeBridge.usage(handle, null));
    String consume =
        "{\"feature\":\"export\",\"operationId\":\"java-demo-op-" + run + "\",\"quantity\":1}";
    print("meterConsume", NativeBridge.meterConsume(handle, json(consume)));
    // The same operation id again: the service replays the first outcome instead of debiting twice.
    print("meterConsume (same operation id)", NativeBridge.meterConsume(handle, json(consume)));
    print("meterBalance", NativeBridge.meterBalance(handle));
    print("dispose", NativeBridge.dispose(handle));
    System.exit(failures == 0 ? 0 : 1);
  }

  private static int failures;

  private static byte[] json(String text) { return text.getBytes(StandardCharsets.UTF_8); }

  private static String print(String call, byte[] reply) {
    String text = reply == null ? "(no reply)" : new String(reply, StandardCharsets.UTF_8);
    if (!text.startsWith("{\"ok\":true")) {
      failures++;
    }
    System.out.println(call + ": " + text);
    return text;
  }
}
