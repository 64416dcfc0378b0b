#pragma once

// What every fuzz target asserts beyond "no crash". A failed check prints what it saw and aborts,
// so libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_parser.h"

namespace quenvira::fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void Require(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) Fail(what, detail);
}

inline bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c > 0x7F) return false;
  return true;
}

// A reply of the C interface: ASCII, one strict JSON object whose first member is "ok" (a
// boolean); an error reply has exactly "ok" false and "error" with a string "code" and "message",
// and a "NetworkError" a string "detail" of at most 300 bytes after them.
inline JsonValue RequireReply(std::string_view reply) {
  Require(IsAscii(reply), "reply is not ASCII", reply);
  JsonValue root;
  try {
    root = ParseJson(reply);
  } catch (const std::exception& e) {
    Fail("reply is not well-formed JSON", std::string(reply) + "  (" + e.what() + ")");
  }
  Require(root.IsObject() && !root.Members().empty() && root.Members()[0].first == "ok" &&
              root.Members()[0].second.IsBool(),
          "reply does not open with a boolean \"ok\"", reply);
  if (!root.Members()[0].second.AsBool()) {
    const auto& members = root.Members();
    Require(members.size() == 2 && members[1].first == "error", "error reply shape", reply);
    const auto& error = members[1].second.Members();
    const bool network =
        error.size() == 3 && error[0].second.IsString() && error[0].second.Text() == "NetworkError";
    Require((error.size() == 2 || network) && error[0].first == "code" &&
                error[0].second.IsString() && error[1].first == "message" &&
                error[1].second.IsString(),
            "error object shape", reply);
    if (network)
      Require(error[2].first == "detail" && error[2].second.IsString() &&
                  error[2].second.Text().size() <= 300,
              "network error detail", reply);
  }
  return root;
}

}  // namespace quenvira::fuzz
