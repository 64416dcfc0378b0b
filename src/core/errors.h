#pragma once

#include <stdexcept>
#include <string>

namespace quenvira {

// A caller passed an unusable argument; names the argument.
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(std::string paramName, const std::string& message)
      : std::invalid_argument(message + " (Parameter '" + paramName + "')"),
        ParamName(std::move(paramName)) {}
  // The "value cannot be null" form.
  static ArgumentError Missing(const std::string& paramName) {
    return ArgumentError(paramName, "Value cannot be null.");
  }
  std::string ParamName;
};

// An operation cannot run in the current state; carries its message as is.
class InvalidOperationError : public std::runtime_error {
 public:
  explicit InvalidOperationError(const std::string& message) : std::runtime_error(message) {}
};

// A cancellation requested by the caller; passes through the managers unchanged.
class OperationCanceledError : public std::runtime_error {
 public:
  OperationCanceledError() : std::runtime_error("The operation was canceled.") {}
};

}  // namespace quenvira
