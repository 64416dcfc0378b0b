#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "core/date_time.h"

namespace quenvira::detail {

// The waits of the outbox sender after a failure that may pass: the first wait, doubling after
// each further failure up to the longest; a success starts again from the first. A longer wait
// that the service asks for with Retry-After is honoured (up to a day).
class RetrySchedule {
 public:
  RetrySchedule(std::chrono::milliseconds first, std::chrono::milliseconds longest);

  // The wait before the next attempt after a failure; `serviceAsked` is the answer's Retry-After.
  std::chrono::milliseconds NextWait(std::optional<std::chrono::milliseconds> serviceAsked);
  void Reset() { next_ = first_; }

  // Retry-After as delay-seconds or as an HTTP date (relative to `now`); none when unreadable.
  static std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value,
                                                                  const DateTime& now);

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds longest_;
  std::chrono::milliseconds next_;
};

}  // namespace quenvira::detail
