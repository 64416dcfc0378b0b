#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/date_time.h"
#include "transport/sdk_json.h"

namespace quenvira::detail {

// An event the service refused (rejected or quarantined), or one of a batch it refused whole.
struct RefusedEvent {
  std::string EventId;
  std::string Status;  // the service's verdict, or "failed" for a refused batch
  std::optional<std::string> Code;
  std::optional<std::string> Message;
  std::optional<DateTime> RefusedAt;
};

struct OutboxAttempt {
  DateTime At;
  bool Success = false;
  std::optional<std::string> ErrorCode;
  std::optional<std::string> Message;
  std::optional<std::string> Detail;  // a network error's cause
};

// Why the sender holds back other than a failed request: a local fault ("LocalFault": a batch
// file that could not be read, rewritten or removed) or no configuration for the endpoint in this
// process ("NotConfigured": no API key may be sent to it yet).
struct OutboxWaiting {
  std::string Code;
  std::string Message;
  DateTime Since;
};

// What the sender remembers of an outbox besides its batches; status.json in the outbox folder,
// written only by the holder of the sender lock, read by any process.
struct OutboxRecord {
  static constexpr std::size_t MaxRefused = 1000;
  // The most the file may take; the oldest refused events leave the list to keep it below.
  static constexpr std::size_t MaxFileBytes = 4 * 1024 * 1024;

  std::optional<OutboxAttempt> LastAttempt;
  std::optional<DateTime> NextAttemptAt;
  std::optional<OutboxWaiting> Waiting;  // none while nothing but the network holds it back
  std::int64_t RefusedDropped = 0;       // refused events that left the bounded list
  std::vector<RefusedEvent> Refused;

  // Appends, dropping the oldest past MaxRefused; returns how many were dropped.
  std::size_t AddRefused(std::vector<RefusedEvent> events);

  // A missing, unreadable or oversized file gives an empty record; a list longer than
  // MaxRefused keeps its latest events, the others counted as dropped.
  static OutboxRecord Load(const std::filesystem::path& file);
  // Replaces the file whole (temporary name, flushed, renamed). Past MaxFileBytes the oldest
  // refused events are dropped first, here as in the file.
  void Save(const std::filesystem::path& file);
};

}  // namespace quenvira::detail

namespace quenvira {

template <>
struct JsonRecord<detail::RefusedEvent> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"eventId", &detail::RefusedEvent::EventId},
                      JsonField{"status", &detail::RefusedEvent::Status},
                      JsonField{"code", &detail::RefusedEvent::Code},
                      JsonField{"message", &detail::RefusedEvent::Message},
                      JsonField{"refusedAt", &detail::RefusedEvent::RefusedAt});
};

template <>
struct JsonRecord<detail::OutboxAttempt> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"at", &detail::OutboxAttempt::At},
                      JsonField{"success", &detail::OutboxAttempt::Success},
                      JsonField{"errorCode", &detail::OutboxAttempt::ErrorCode},
                      JsonField{"message", &detail::OutboxAttempt::Message},
                      JsonField{"detail", &detail::OutboxAttempt::Detail});
};

template <>
struct JsonRecord<detail::OutboxWaiting> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"code", &detail::OutboxWaiting::Code},
                      JsonField{"message", &detail::OutboxWaiting::Message},
                      JsonField{"since", &detail::OutboxWaiting::Since});
};

template <>
struct JsonRecord<detail::OutboxRecord> {
  static constexpr auto Fields =
      std::make_tuple(JsonField{"lastAttempt", &detail::OutboxRecord::LastAttempt},
                      JsonField{"nextAttemptAt", &detail::OutboxRecord::NextAttemptAt},
                      JsonField{"waiting", &detail::OutboxRecord::Waiting},
                      JsonField{"refusedDropped", &detail::OutboxRecord::RefusedDropped},
                      JsonField{"refused", &detail::OutboxRecord::Refused});
};

}  // namespace quenvira
