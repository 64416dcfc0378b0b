#pragma once

#include <cstdint>

#include "json/json_writer.h"
#include "outbox/outbox.h"

namespace quenvira::detail {

// The "outbox" object of qv_client_outbox_status, members in their documented order.
void WriteOutboxStatus(JsonWriter& w, const OutboxStatus& status, std::int64_t maxBytes);

}  // namespace quenvira::detail
