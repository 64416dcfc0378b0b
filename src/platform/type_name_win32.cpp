#include "platform/type_name.h"

#if defined(__GNUC__)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#endif

namespace quenvira::platform {

std::string TypeName(const std::type_info& type) {
#if defined(__GNUC__)
  // MinGW's compilers mangle as on other GNU systems.
  const char* mangled = type.name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  if (status != 0 || !text) return mangled;
  return text.get();
#else
  // Microsoft's names are readable already, led by the kind: "class std::runtime_error".
  std::string name = type.name();
  for (const char* kind : {"class ", "struct ", "union ", "enum "}) {
    if (name.starts_with(kind)) return name.substr(std::char_traits<char>::length(kind));
  }
  return name;
#endif
}

}  // namespace quenvira::platform
