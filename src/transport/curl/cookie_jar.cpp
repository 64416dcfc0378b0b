#include "transport/curl/cookie_jar.h"

#include <string_view>

namespace quenvira::detail {
namespace {

// Domain, path and name identify a cookie; curl marks HttpOnly ones by a prefix on the domain.
std::string KeyOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (fields.size() < 7) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() < 6) return std::string(line);
  std::string_view domain = fields[0];
  constexpr std::string_view kHttpOnly = "#HttpOnly_";
  if (domain.starts_with(kHttpOnly)) domain.remove_prefix(kHttpOnly.size());
  std::string key(domain);
  key.append(1, '\t').append(fields[2]).append(1, '\t').append(fields[5]);
  return key;
}

}  // namespace

CookieJar::Cookies CookieJar::Index(const std::vector<std::string>& lines) {
  Cookies index;
  for (const auto& line : lines)
    index[KeyOf(line)] = line;
  return index;
}

std::uint64_t CookieJar::Version() const {
  return version_.load(std::memory_order_acquire);
}

CookieJar::Snapshot CookieJar::Read() const {
  std::lock_guard guard(lock_);
  Snapshot snapshot;
  snapshot.Version = version_.load(std::memory_order_relaxed);
  for (const auto& [key, line] : cookies_)
    snapshot.Lines.push_back(line);
  return snapshot;
}

std::uint64_t CookieJar::Merge(const std::vector<std::string>& before,
                               const std::vector<std::string>& after) {
  const Cookies had = Index(before);
  const Cookies has = Index(after);
  std::lock_guard guard(lock_);
  bool changed = false;
  for (const auto& [key, line] : has) {
    auto old = had.find(key);
    if (old != had.end() && old->second == line) continue;
    auto [slot, inserted] = cookies_.try_emplace(key, line);
    if (!inserted && slot->second == line) continue;
    slot->second = line;
    changed = true;
  }
  for (const auto& [key, line] : had)
    if (!has.contains(key)) changed |= cookies_.erase(key) > 0;
  if (changed) version_.fetch_add(1, std::memory_order_release);
  return cookies_ == has ? version_.load(std::memory_order_relaxed) : 0;
}

}  // namespace quenvira::detail
