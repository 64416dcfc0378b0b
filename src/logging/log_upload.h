#pragma once

#include <string>

namespace quenvira {

// The name of an HTTP status in upper camel case, or its number when it has none; the upload's
// failure line names the status so.
std::string HttpStatusName(int status);

}  // namespace quenvira
