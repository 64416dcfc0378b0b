#pragma once

#include "client/license_client_options.h"
#include "json/json_value.h"

namespace quenvira::detail {

// What qv_client_create reads from its options: the client's options and the logging choice.
struct ClientCreation {
  LicenseClientOptions Client;
  bool EnableLogging = false;
  // "proxy" and "caFile" fill it; it becomes the client's route once every option is read.
  std::shared_ptr<RequestRoute> Route;
};

// Reads every creation option from the argument's root value; a root that is no object leaves
// every default. Throws ArgumentFault with the refusal of the first option whose value is refused.
ClientCreation ReadClientOptions(const JsonValue& root);

}  // namespace quenvira::detail
