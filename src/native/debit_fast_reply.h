#pragma once

#include <optional>
#include <string_view>

#include "usage/meter_records.h"

namespace quenvira::detail {

// The reply of a consume call, {"ok":true,"result":{...}}, written straight from the answer's text
// in one pass, with the outcome the retries and the log need. Takes two shapes, member names as
// the service writes them, each once: an envelope whose "data" is the consume payload (any
// status; amounts copied as their text), and, for a status outside 200-299, the error shape
// {"success":false,"message":...,"errorCode":"Code","data":null,"errors":[...]}. None for anything
// else (another shape, letter case or type, an exponent, a code that is retried or names a
// network error): the caller then reads the answer the usual way, which gives the same reply for
// every answer this one takes.
std::optional<ConsumeTaken> FastConsumeReply(int status, std::string_view answer);

}  // namespace quenvira::detail
