/*
 * Writes an outbox status as one JSON object into the caller's writer: pending counts, the last
 * attempt, the next one and the refused events. The object is opened straight away, so inside
 * another object its key has to be written beforehand.
 */
#include "native/outbox_payloads.h"

#include "native/reply.h"

namespace quenvira::detail {

void WriteOutboxStatus(JsonWriter& w, const OutboxStatus& status, std::int64_t maxBytes) {
  // Read again at nextAttemptAt: a date still in the record is written as null once no batch is
  // pending.
  const bool pending = !status.Pending.Batches.empty();
  w.BeginObject();
  w.Key("pendingEvents");
  w.Int(status.Pending.Events);
  w.Key("pendingBatches");
  w.Int(static_cast<std::int64_t>(status.Pending.Batches.size()));
  w.Key("pendingBytes");
  w.Int(status.Pending.Bytes);
  w.Key("maxBytes");
  w.Int(maxBytes);
  WriteOptionalDate(w, "oldestPendingAt", status.OldestPendingAt);
  w.Key("sending");
  w.Bool(status.IsSender);
  w.Key("lastAttempt");
  if (const auto& attempt = status.Record.LastAttempt) {
    w.BeginObject();
    WriteOptionalDate(w, "at", attempt->At);
    w.Key("success");
    w.Bool(attempt->Success);
    w.Key("errorCode");
    w.String(attempt->ErrorCode);
    w.Key("message");
    w.String(attempt->Message);
    // Adds "detail" for the code NetworkError alone, so this member can be missing, whereas the
    // other members of the attempt are written even when null.
    WriteNetworkDetail(w, attempt->ErrorCode, attempt->Detail);
    w.EndObject();
  } else {
    w.Null();
  }
  WriteOptionalDate(w, "nextAttemptAt",
                    pending ? status.Record.NextAttemptAt : std::optional<DateTime>());
  w.Key("refused");
  w.BeginArray();
  for (const auto& event : status.Record.Refused) {
    w.BeginObject();
    w.Key("eventId");
    w.String(event.EventId);
    w.Key("status");
    w.String(event.Status);
    w.Key("code");
    w.String(event.Code);
    w.Key("message");
    w.String(event.Message);
    WriteOptionalDate(w, "refusedAt", event.RefusedAt);
    w.EndObject();
  }
  w.EndArray();
  w.Key("refusedDropped");
  w.Int(status.Record.RefusedDropped);
  w.EndObject();
}

}  // namespace quenvira::detail
