#pragma once

#include <cstdint>
#include <string>

#include "native/client_table.h"
#include "native/reply.h"

namespace quenvira::detail {

// Looks the client up first, so an unknown handle wins over a faulty argument; then runs the
// operation inside RunOrErrorReply.
template <class Operation>
std::string WithClient(std::int64_t handle, Operation&& operation) {
  auto client = ClientTable::Shared().Find(handle);
  if (!client) return InvalidHandle(handle);
  return RunOrErrorReply([&] { return operation(*client); });
}

}  // namespace quenvira::detail
