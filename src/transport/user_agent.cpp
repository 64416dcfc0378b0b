#include "transport/user_agent.h"

#include "platform/system_info.h"
#include "quenvira/quenvira.h"

namespace quenvira::detail {

const std::string& UserAgent() {
  // Never destroyed: an upload still running on a pool thread at exit may read it.
  static const std::string* const agent =
      new std::string(std::string("quenvira-native/") + QV_VERSION_TEXT + " (" +
                      platform::OperatingSystemName() + "; " + platform::Architecture() + ")");
  return *agent;
}

}  // namespace quenvira::detail
