#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira::detail {

// The most a batch can hold: what an enqueue writes at most, so a file past either is damaged.
inline constexpr std::int64_t kMaxBatchEvents = 100;
inline constexpr std::int64_t kMaxBatchBytes = 16LL * 1024 * 1024;

// What the name of a ready batch file says about it, so that a listing alone gives the order, the
// pending events and the bytes on disk:
//   <microseconds since 1970, 16 hex>-<process id, 8 hex>-<sequence, 8 hex>-<events>-<bytes>.batch
// Names sort by age; the process id and sequence keep names of one microsecond apart.
struct BatchName {
  std::int64_t CreatedMicros = 0;
  std::uint32_t ProcessId = 0;
  std::uint32_t Sequence = 0;
  std::int64_t Events = 0;
  std::int64_t Bytes = 0;

  std::string Format() const;
  // None for any other name (temporaries, foreign files) and for a batch name whose numbers are
  // out of range: a time past the year 9999, no events or more than a batch holds, no bytes or
  // more than kMaxBatchBytes.
  static std::optional<BatchName> Parse(std::string_view name);
  // Whether the name has the form above, whatever its numbers say; one that does but does not
  // parse is a damaged batch, not a foreign file.
  static bool HasBatchForm(std::string_view name);
};

}  // namespace quenvira::detail
