#include "platform/machine_id.h"

namespace quenvira::platform::detail {

std::optional<std::string> SystemMachineId() {
  // systemd's file first; older systems only have the D-Bus copy.
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (auto id = ReadMachineIdFile(path)) return id;
  }
  return std::nullopt;
}

}  // namespace quenvira::platform::detail
