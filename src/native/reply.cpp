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

void WriteOptionalNumber(JsonWriter& writer, std::string_view name,
                         const std::optional<Decimal>& value) {
  writer.Key(name);
  writer.Number(value);
}

void WriteOptionalDate(JsonWriter& writer, std::string_view name,
                       const std::optional<DateTime>& value) {
  writer.Key(name);
  if (value)
    writer.DateRoundTrip(*value);
  else
    writer.Null();
}

}  // namespace quenvira::detail
