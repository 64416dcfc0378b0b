#include "transport/curl/cookie_jar.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "transport/cookie_rules.h"
#include "transport/http_url.h"

namespace quenvira::detail {
namespace {

constexpr std::string_view kHttpOnly = "#HttpOnly_";

// The fields of a cookie-list line: domain, subdomains too, path, secure, expiry, name, value (the
// rest of the line).
std::vector<std::string_view> FieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (fields.size() < 6) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Domain, path and name identify a cookie; curl marks HttpOnly ones by a prefix on the domain.
std::string KeyOf(std::string_view line) {
  const auto fields = FieldsOf(line);
  if (fields.size() < 6) return std::string(line);
  std::string_view domain = fields[0];
  if (domain.starts_with(kHttpOnly)) domain.remove_prefix(kHttpOnly.size());
  std::string key(domain);
  key.append(1, '\t').append(fields[2]).append(1, '\t').append(fields[5]);
  return key;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The host of `url` as curl names it in a cookie: lower case, an IPv6 address without brackets.
std::string HostOf(std::string_view url) {
  const std::string origin = OriginOf(url);
  std::string_view host = origin;
  const std::size_t scheme = host.find("://");
  if (scheme == std::string_view::npos) return {};
  host.remove_prefix(scheme + 3);
  const std::size_t close = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close))
    host = host.substr(0, colon);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return Lower(host);
}

bool Expired(std::string_view line, long long nowSeconds) {
  const auto fields = FieldsOf(line);
  long long expires = 0;
  if (fields.size() < 6 ||
      std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires).ec !=
          std::errc())
    return false;
  return expires != 0 && expires <= nowSeconds;
}

// A line an answer from `host` added, as the jar keeps it: host-only to `host`. None when it may
// not be kept.
std::optional<std::string> Kept(std::string_view line, const std::string& host) {
  const auto fields = FieldsOf(line);
  if (fields.size() < 6 || host.empty()) return std::nullopt;
  const std::string_view value = fields.size() > 6 ? fields[6] : std::string_view();
  long long expires = 0;
  const auto [end, error] =
      std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
  if (error != std::errc() || end != fields[4].data() + fields[4].size()) return std::nullopt;
  if (!IsStorableCookie(fields[5], value)) return std::nullopt;
  std::string_view domain = fields[0];
  const bool httpOnly = domain.starts_with(kHttpOnly);
  if (httpOnly) domain.remove_prefix(kHttpOnly.size());
  if (fields[1] == "FALSE" && domain == host) return std::string(line);
  // A domain cookie becomes one of the host that set it, named as every other of that host.
  std::string kept(httpOnly ? kHttpOnly : std::string_view());
  kept.append(host).append("\tFALSE");
  for (std::size_t i = 2; i < fields.size(); ++i)
    kept.append(1, '\t').append(fields[i]);
  return kept;
}

std::string HostOfLine(std::string_view line) {
  std::string_view domain = FieldsOf(line)[0];
  if (domain.starts_with(kHttpOnly)) domain.remove_prefix(kHttpOnly.size());
  if (domain.starts_with('.')) domain.remove_prefix(1);
  return Lower(domain);
}

}  // namespace

CookieJar::Lines CookieJar::Index(const std::vector<std::string>& lines) {
  Lines index;
  for (const auto& line : lines)
    index[KeyOf(line)] = line;
  return index;
}

std::uint64_t CookieJar::Version() const {
  return version_.load(std::memory_order_acquire);
}

std::size_t CookieJar::Size() const {
  std::lock_guard guard(lock_);
  return cookies_.size();
}

CookieJar::Snapshot CookieJar::Read() const {
  std::lock_guard guard(lock_);
  Snapshot snapshot;
  snapshot.Version = version_.load(std::memory_order_relaxed);
  for (const auto& [key, entry] : cookies_)
    snapshot.Lines.push_back(entry.Line);
  return snapshot;
}

// Sets one cookie, then drops the least recently set of its host, and of all, past the bounds.
void CookieJar::Keep(std::string key, std::string line, std::string host) {
  auto& entry = cookies_[std::move(key)];
  entry = Entry{std::move(line), std::move(host), next_++};
  const auto dropOldest = [&](auto&& counts) {
    auto oldest = cookies_.end();
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
      if (counts(it->second) && (oldest == cookies_.end() || it->second.Set < oldest->second.Set))
        oldest = it;
    cookies_.erase(oldest);
  };
  const std::string& of = entry.Host;
  const auto ofHost = [of](const Entry& e) { return e.Host == of; };
  std::size_t ofThisHost = 0;
  for (const auto& [k, e] : cookies_)
    ofThisHost += ofHost(e) ? 1 : 0;
  if (ofThisHost > kMaxCookiesPerHost) dropOldest(ofHost);
  if (cookies_.size() > kMaxCookies) dropOldest([](const Entry&) { return true; });
}

bool CookieJar::Holds(const Lines& lines) const {
  return std::equal(cookies_.begin(), cookies_.end(), lines.begin(), lines.end(),
                    [](const auto& kept, const auto& line) {
                      return kept.first == line.first && kept.second.Line == line.second;
                    });
}

std::uint64_t CookieJar::Merge(const std::vector<std::string>& before,
                               const std::vector<std::string>& after, std::string_view url,
                               Clock::time_point now) {
  const Lines had = Index(before);
  const Lines has = Index(after);
  const std::string host = HostOf(url);
  const long long nowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::lock_guard guard(lock_);
  bool changed = false;
  for (const auto& [key, line] : had)
    if (!has.contains(key)) changed |= cookies_.erase(key) > 0;
  for (const auto& [key, line] : has) {
    auto old = had.find(key);
    if (old != had.end() && old->second == line) continue;
    auto kept = Kept(line, host);
    if (Expired(line, nowSeconds)) {
      changed |= cookies_.erase(key) > 0;
      if (kept) changed |= cookies_.erase(KeyOf(*kept)) > 0;
      continue;
    }
    if (!kept) continue;  // a cookie it would have replaced stays as it was
    std::string keptKey = KeyOf(*kept);
    if (auto same = cookies_.find(keptKey); same != cookies_.end() && same->second.Line == *kept)
      continue;
    if (keptKey != key) changed |= cookies_.erase(key) > 0;
    std::string keptHost = HostOfLine(*kept);
    Keep(std::move(keptKey), std::move(*kept), std::move(keptHost));
    changed = true;
  }
  if (changed) version_.fetch_add(1, std::memory_order_release);
  return Holds(has) ? version_.load(std::memory_order_relaxed) : 0;
}

}  // namespace quenvira::detail
