#pragma once

#include <cstdint>
#include <string>

#include "native/client_table.h"
#include "native/reply.h"

namespace quenvira::detail {

// Looks the client up first, so an unknown handle wins over a faulty argument; then runs the
// operation inside RunOrErrorReply. The client is borrowed for the call (ClientTable::Call).
template <class Operation>
std::string WithClient(std::int64_t handle, Operation&& operation) {
  const ClientTable::Call call(ClientTable::Shared(), handle);
  LicenseClient* client = call.Client();
  if (!client) return InvalidHandle(handle);
  return RunOrErrorReply([&] { return operation(*client); });
}

}  // namespace quenvira::detail
