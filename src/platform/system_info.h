#pragma once

#include <string>

namespace quenvira::platform {

// The operating system's name as a user agent shows it: "Linux", "Windows".
std::string OperatingSystemName();
// The machine's processor architecture: "x86_64", "aarch64", ...
std::string Architecture();

}  // namespace quenvira::platform
