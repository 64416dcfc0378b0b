#include "platform/system_info.h"

#include <sys/utsname.h>

namespace quenvira::platform {
namespace {

// uname cannot fail with a valid buffer; the fallbacks keep the agent well-formed all the same.
struct utsname Uname() {
  struct utsname name {};
  if (uname(&name) != 0) name.sysname[0] = name.machine[0] = '\0';
  return name;
}

}  // namespace

std::string OperatingSystemName() {
  const std::string name = Uname().sysname;
  return name.empty() ? "Unix" : name;
}

std::string Architecture() {
  const std::string machine = Uname().machine;
  return machine.empty() ? "unknown" : machine;
}

}  // namespace quenvira::platform
