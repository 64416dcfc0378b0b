#pragma once

#include <string>

namespace quenvira::detail {

// "quenvira-native/<version> (<os>; <arch>)", sent with every request so that the service can tell
// versions and systems apart. Built once.
const std::string& UserAgent();

}  // namespace quenvira::detail
