#pragma once

#include <string>

#include "quenvira/quenvira.h"

namespace quenvira::test {

// Takes a reply of the C interface, frees it and returns its text ("<null>" for no reply).
inline std::string Take(char* reply) {
  if (!reply) return "<null>";
  std::string text(reply);
  qv_free(reply);
  return text;
}

inline bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c > 0x7F) return false;
  return true;
}

// The number after "handle": in a create reply; 0 when there is none.
inline long long HandleOf(const std::string& reply) {
  auto at = reply.find("\"handle\":");
  return at == std::string::npos ? 0 : std::stoll(reply.substr(at + 9));
}

}  // namespace quenvira::test
