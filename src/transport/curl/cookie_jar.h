#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quenvira::detail {

// The cookies of one HTTP client, shared by all its curl handles. Lines are in curl's cookie-list
// (Netscape) form. A handle reports what it had before a transfer and what it has after; only the
// difference is applied, so two handles that finish at once do not drop each other's cookies.
class CookieJar {
 public:
  struct Snapshot {
    std::vector<std::string> Lines;
    std::uint64_t Version = 0;
  };

  std::uint64_t Version() const;
  Snapshot Read() const;
  // Applies the cookies added, changed and removed between `before` and `after`. Returns the
  // jar's version when the jar now holds exactly `after`, otherwise 0 (the handle is behind).
  std::uint64_t Merge(const std::vector<std::string>& before,
                      const std::vector<std::string>& after);

 private:
  using Cookies = std::map<std::string, std::string>;  // (domain, path, name) → line
  static Cookies Index(const std::vector<std::string>& lines);

  mutable std::mutex lock_;
  Cookies cookies_;
  // Raised under lock_, read without it: a handle checks it before every transfer. 0 is never a
  // jar version: it marks a handle as behind.
  std::atomic<std::uint64_t> version_{1};
};

}  // namespace quenvira::detail
