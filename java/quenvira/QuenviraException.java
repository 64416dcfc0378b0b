package quenvira;

/** A reply with {@code "ok":false}, or a library that could not be loaded. */
public class QuenviraException extends RuntimeException {
  private static final long serialVersionUID = 1L;
  private final String code;

  public QuenviraException(String code, String message) {
    super(message);
    this.code = code;
  }

  /**
   * The reply's error code ({@code InvalidHandle}, {@code InvalidArgument}, {@code NetworkError},
   * ...), or {@code LibraryNotFound} when the libraries could not be loaded.
   */
  public String getCode() {
    return code;
  }
}
