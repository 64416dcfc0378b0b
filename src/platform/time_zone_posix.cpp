#include "platform/time_zone.h"

#include <cerrno>
#include <ctime>

namespace quenvira::platform {

std::int64_t LocalOffsetSecondsAtUtc(std::int64_t unixSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  // The local fields read back as if they were UTC give the offset.
  return static_cast<std::int64_t>(timegm(&local)) - unixSeconds;
}

std::int64_t LocalOffsetSecondsAtLocal(std::int64_t localUnixSeconds) {
  const auto t = static_cast<std::time_t>(localUnixSeconds);
  std::tm fields{};
  if (gmtime_r(&t, &fields) == nullptr) return 0;
  fields.tm_isdst = -1;  // let the zone rules decide whether summer time applies
  errno = 0;
  const std::time_t utc = std::mktime(&fields);
  if (utc == static_cast<std::time_t>(-1) && errno != 0) return 0;
  return localUnixSeconds - static_cast<std::int64_t>(utc);
}

}  // namespace quenvira::platform
