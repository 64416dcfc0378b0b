#include "native/reply.h"

#include "transport/http_url.h"

namespace quenvira::detail {

std::string Error(std::string_view code, std::string_view message) {
  return Json([&](JsonWriter& w) {
    w.Key("ok");
    w.Bool(false);
    w.Key("error");
    w.BeginObject();
    w.Key("code");
    w.String(code);
    w.Key("message");
    w.String(MaskUrlUserInfo(message));  // a URL's password never reaches the caller
    w.EndObject();
  });
}

std::string InvalidHandle(std::int64_t handle) {
  return Error("InvalidHandle", "No client with handle " + std::to_string(handle) + ".");
}

}  // namespace quenvira::detail
