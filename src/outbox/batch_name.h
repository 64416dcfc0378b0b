#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira::detail {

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
  // None for any other name: temporaries, foreign files.
  static std::optional<BatchName> Parse(std::string_view name);
};

}  // namespace quenvira::detail
