#include "native/native_api.h"

namespace quenvira::detail {

std::string NativeApi::Version() {
#ifdef QUENVIRA_VERSION_TEXT
  return std::string("{\"ok\":true,\"version\":\"") + QUENVIRA_VERSION_TEXT + "\"}";
#else
  return "{\"ok\":true,\"version\":\"0.0.0\"}";
#endif
}

}  // namespace quenvira::detail
