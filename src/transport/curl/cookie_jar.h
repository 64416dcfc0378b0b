#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenvira::detail {

// The cookies of one HTTP client, shared by all its curl handles. Lines are in curl's cookie-list
// (Netscape) form. A handle reports what it had before a transfer and what it has after; only the
// difference is applied, so two handles that finish at once do not drop each other's cookies.
//
// What an answer adds is kept as transport/cookie_rules.h allows, as the WinHTTP backend's engine
// does: host-only to the host that answered, cookie-octets only, at most 4096 bytes of name and
// value, 50 per host and 3000 in all (the least recently set goes first); an expired line is
// dropped. A handle whose cookies were cut so is behind and gets the jar before its next transfer.
class CookieJar {
 public:
  using Clock = std::chrono::system_clock;
  struct Snapshot {
    std::vector<std::string> Lines;
    std::uint64_t Version = 0;
  };

  std::uint64_t Version() const;
  Snapshot Read() const;
  // Applies the cookies added, changed and removed between `before` and `after`, a handle's
  // cookies around an answer from `url`. Returns the jar's version when the jar now holds exactly
  // `after`, otherwise 0 (the handle is behind).
  std::uint64_t Merge(const std::vector<std::string>& before, const std::vector<std::string>& after,
                      std::string_view url, Clock::time_point now = Clock::now());
  std::size_t Size() const;

 private:
  struct Entry {
    std::string Line;
    std::string Host;   // lower case, for the bounds
    std::uint64_t Set;  // when last set: the least recent goes first
  };
  using Lines = std::map<std::string, std::string>;  // (domain, path, name) → line
  static Lines Index(const std::vector<std::string>& lines);
  void Keep(std::string key, std::string line, std::string host);
  bool Holds(const Lines& lines) const;

  mutable std::mutex lock_;
  std::map<std::string, Entry> cookies_;  // by the same key
  std::uint64_t next_ = 0;
  // Raised under lock_, read without it: a handle checks it before every transfer. 0 is never a
  // jar version: it marks a handle as behind.
  std::atomic<std::uint64_t> version_{1};
};

}  // namespace quenvira::detail
