#pragma once

#include <string>

namespace quenvira::detail {

// The operations behind the exports. Each returns its reply text and turns every failure a caller
// can cause into an error reply; none knows of C memory.
struct NativeApi {
  static std::string Version();
};

}  // namespace quenvira::detail
