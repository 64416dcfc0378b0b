/*
 * Builds error replies and decides when a reply carries a network detail. InvalidHandle and the
 * short Error both go through the full Error, so the shape of an error is set in one place.
 * WriteNetworkDetail likewise leaves the choice to NetworkDetail and writes what it returns.
 */
#include "native/reply.h"

#include "transport/http_url.h"

namespace quenvira::detail {

std::string Error(std::string_view code, std::string_view message) {
  return Error(code, message, std::nullopt);
}

std::string Error(std::string_view code, std::string_view message,
                  const std::optional<std::string>& detail) {
  return Json([&](JsonWriter& w) {
    w.Key("ok");
    w.Bool(false);
    w.Key("error");
    w.BeginObject();
    w.Key("code");
    w.String(code);
    w.Key("message");
    w.String(MaskUrlUserInfo(message));  // a URL's password never reaches the caller
    if (detail) {
      w.Key("detail");
      w.String(*detail);
    }
    w.EndObject();
  });
}

std::optional<std::string> NetworkDetail(const std::optional<std::string>& code,
                                         const std::optional<std::string>& detail) {
  // The comparison is exact, including case. With any other code, or none, a detail that was
  // passed in is dropped.
  if (!code || *code != "NetworkError") return std::nullopt;
  if (detail) return detail;
  // A status (408) or the service's own code, not a failure of the transport.
  return std::string("the service's answer gave this code; the connection itself did not fail");
}

void WriteNetworkDetail(JsonWriter& writer, const std::optional<std::string>& code,
                        const std::optional<std::string>& detail) {
  // With no line to write, the key is left out too, rather than written with null.
  if (auto line = NetworkDetail(code, detail)) {
    writer.Key("detail");
    writer.String(*line);
  }
}

std::string InvalidHandle(std::int64_t handle) {
  return Error("InvalidHandle", "No client with handle " + std::to_string(handle) + ".");
}

}  // namespace quenvira::detail
