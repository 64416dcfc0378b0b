#pragma once

#include <string>
#include <typeinfo>

namespace quenvira::platform {

// The type's name as its source spells it ("std::runtime_error"), when the compiler can tell;
// else the name the compiler records.
std::string TypeName(const std::type_info& type);

}  // namespace quenvira::platform
