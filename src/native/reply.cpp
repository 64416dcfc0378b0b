#include "native/reply.h"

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
    w.String(message);
    w.EndObject();
  });
}

std::string InvalidHandle(std::int64_t handle) {
  return Error("InvalidHandle", "No client with handle " + std::to_string(handle) + ".");
}

}  // namespace quenvira::detail
