#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date_time.h"
#include "core/decimal.h"
#include "json/json_writer.h"

namespace quenvira::detail {

// Opens a top-level object, lets `write` add members, closes it and returns the text.
template <class Writer>
std::string Json(Writer&& write) {
  JsonWriter writer;
  writer.BeginObject();
  write(writer);
  writer.EndObject();
  return writer.Take();
}

// {"ok":true, ...members written by `payload`}
template <class Payload>
std::string Ok(Payload&& payload) {
  return Json([&](JsonWriter& w) {
    w.Key("ok");
    w.Bool(true);
    payload(w);
  });
}
inline std::string Ok() {
  return Ok([](JsonWriter&) {});
}

// {"ok":false,"error":{"code":...,"message":...}}
std::string Error(std::string_view code, std::string_view message);
// The same with "detail" after "message" when there is one (a network error's cause).
std::string Error(std::string_view code, std::string_view message,
                  const std::optional<std::string>& detail);
// What a reply or record with `code` carries as "detail": for "NetworkError" the transport's
// cause, or a line saying the service's answer gave the code; none for any other code.
std::optional<std::string> NetworkDetail(const std::optional<std::string>& code,
                                         const std::optional<std::string>& detail);
// Writes "detail" into the open object when NetworkDetail gives one.
void WriteNetworkDetail(JsonWriter& writer, const std::optional<std::string>& code,
                        const std::optional<std::string>& detail);
std::string InvalidHandle(std::int64_t handle);

// Runs an operation; any failure it raises becomes the error reply "Exception" with the failure's
// message.
template <class Operation>
std::string RunOrErrorReply(Operation&& operation) {
  try {
    return operation();
  } catch (const std::exception& failure) {
    return Error("Exception", failure.what());
  } catch (...) {
    return Error("Exception", "An unknown failure occurred.");
  }
}

// A member whose value may be absent (null). Inline: the replies write them among plain members.
inline void WriteOptionalNumber(JsonWriter& writer, const JsonName& name,
                                const std::optional<Decimal>& value) {
  writer.Key(name);
  writer.Number(value);
}
inline void WriteOptionalDate(JsonWriter& writer, const JsonName& name,
                              const std::optional<DateTime>& value) {
  writer.Key(name);
  if (value)
    writer.DateRoundTrip(*value);
  else
    writer.Null();
}

}  // namespace quenvira::detail
