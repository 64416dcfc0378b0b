#include "transport/user_agent.h"

#include "platform/system_info.h"
#include "quenvira/quenvira.h"

namespace quenvira::detail {

const std::string& UserAgent() {
  static const std::string agent = std::string("quenvira-native/") + QV_VERSION_TEXT + " (" +
                                   platform::OperatingSystemName() + "; " +
                                   platform::Architecture() + ")";
  return agent;
}

}  // namespace quenvira::detail
