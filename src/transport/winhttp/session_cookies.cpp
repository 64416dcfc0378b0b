#include "transport/winhttp/session_cookies.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "core/utf8.h"
#include "transport/cookie_rules.h"
#include "transport/http_url.h"

namespace quenvira::detail {
namespace {

struct Target {
  bool Secure = false;
  std::string Host;  // lower case, IPv6 in brackets
  std::string Path;  // "/" at least, no query
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Read by the one URL reader, as the client's origin check and the connection read it.
std::optional<Target> TargetOf(std::string_view url) {
  const auto parsed = ParseHttpUrl(url);
  if (!parsed) return std::nullopt;
  return Target{parsed->Secure, parsed->Host, parsed->Path};
}

bool IsIpAddress(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return c == '.' || std::isdigit(static_cast<unsigned char>(c));
  });
}

// Whether `host` may set a cookie for `domain`: the host itself, or a parent of a name.
bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return !IsIpAddress(host) && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  return requestPath.starts_with(cookiePath) &&
         (cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/');
}

std::string DefaultPath(std::string_view requestPath) {
  const std::size_t slash = requestPath.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? "/"
                                                       : std::string(requestPath.substr(0, slash));
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT", also with dashes ("06-Nov-94"), in seconds since
// 1970: a year far ahead does not fit the clock's own unit.
std::optional<long long> ParseHttpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string cleaned;
  for (char c : text)
    cleaned += (c == '-' || c == ',') ? ' ' : c;
  std::vector<std::string_view> words;
  std::string_view rest = cleaned;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    words.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
  for (auto word : words) {
    int value = 0;
    if (word.size() == 8 && word[2] == ':' && word[5] == ':') {
      std::from_chars(word.data(), word.data() + 2, hour);
      std::from_chars(word.data() + 3, word.data() + 5, minute);
      std::from_chars(word.data() + 6, word.data() + 8, second);
    } else if (auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
               error == std::errc() && end == word.data() + word.size()) {
      if (word.size() <= 2 && day < 0)
        day = value;
      else
        year = word.size() == 2 ? (value < 70 ? 2000 + value : 1900 + value) : value;
    } else if (word.size() >= 3) {
      const std::string name = Lower(word.substr(0, 3));
      for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (name == kMonths[i]) month = static_cast<int>(i) + 1;
    }
  }
  if (day < 1 || day > 31 || month < 1 || year < 1601 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

// An expiry at most kMaxCookieLifetime from now.
SessionCookies::Clock::time_point ExpiryAt(long long seconds,
                                           SessionCookies::Clock::time_point now) {
  const auto latest = now + kMaxCookieLifetime;
  const long long latestSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(latest.time_since_epoch()).count();
  if (seconds >= latestSeconds) return latest;
  // A date in the past expires the cookie now; one before the clock's range would overflow it.
  const long long nowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds <= nowSeconds) return now;
  return SessionCookies::Clock::time_point(std::chrono::seconds(seconds));
}

}  // namespace

void SessionCookies::StoreOne(std::string_view url, std::string_view line, Clock::time_point now) {
  const auto target = TargetOf(url);
  if (!target) return;
  std::string_view pair = line.substr(0, line.find(';'));
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = Trim(pair.substr(0, equals));
  const std::string_view value = Trim(pair.substr(equals + 1));
  // Nothing that could end the Cookie header's line or start another one is kept.
  if (!IsStorableCookie(name, value)) return;
  Cookie cookie;
  cookie.Name = std::string(name);
  cookie.Value = std::string(value);
  cookie.Host = target->Host;
  cookie.Path = DefaultPath(target->Path);
  std::optional<Clock::time_point> maxAge;
  std::string_view attributes =
      line.find(';') == std::string_view::npos ? std::string_view() : line.substr(line.find(';'));
  while (!attributes.empty()) {
    attributes.remove_prefix(1);  // the ';'
    const std::size_t next = attributes.find(';');
    const std::string_view attribute = attributes.substr(0, next);
    attributes = next == std::string_view::npos ? std::string_view() : attributes.substr(next);
    const std::size_t eq = attribute.find('=');
    const std::string name = Lower(Trim(attribute.substr(0, eq)));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
    if (name == "max-age") {
      long long seconds = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error == std::errc() && end == value.data() + value.size())
        maxAge = seconds <= 0 ? Clock::time_point::min()
                              : now + std::min(std::chrono::seconds(seconds), kMaxCookieLifetime);
    } else if (name == "expires") {
      if (auto seconds = ParseHttpDate(value)) cookie.Expires = ExpiryAt(*seconds, now);
    } else if (name == "domain" && !value.empty()) {
      // A domain the host may not set makes the whole cookie void; one it may set still leaves
      // the cookie with this host alone.
      const std::string domain = Lower(value.starts_with('.') ? value.substr(1) : value);
      if (!DomainMatches(target->Host, domain)) return;
    } else if (name == "path" && value.starts_with('/')) {
      cookie.Path = std::string(value);
    } else if (name == "secure") {
      cookie.Secure = true;
    }
  }
  if (maxAge) cookie.Expires = maxAge;
  const bool expired = cookie.Expires && *cookie.Expires <= now;

  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.Name == cookie.Name && c.Host == cookie.Host && c.Path == cookie.Path;
  });
  if (same != cookies_.end()) {
    cookie.Created = same->Created;
    cookies_.erase(same);
  } else {
    cookie.Created = next_;
  }
  cookie.Set = next_++;
  if (!expired) Keep(std::move(cookie));
}

// Adds a cookie, then drops the least recently set of its host, and of all, past the bounds.
void SessionCookies::Keep(Cookie cookie) {
  const std::string host = cookie.Host;
  cookies_.push_back(std::move(cookie));
  const auto dropOldest = [&](auto&& counts) {
    auto oldest = cookies_.end();
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
      if (counts(*it) && (oldest == cookies_.end() || it->Set < oldest->Set)) oldest = it;
    cookies_.erase(oldest);
  };
  const auto ofHost = [&](const Cookie& c) { return c.Host == host; };
  if (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), ofHost)) >
      kMaxCookiesPerHost)
    dropOldest(ofHost);
  if (cookies_.size() > kMaxCookies) dropOldest([](const Cookie&) { return true; });
}

void SessionCookies::Store(std::string_view url, const HttpHeaders& answerHeaders,
                           Clock::time_point now) {
  std::lock_guard guard(lock_);
  std::erase_if(cookies_, [&](const Cookie& c) { return c.Expires && *c.Expires <= now; });
  std::size_t taken = 0;
  for (const auto& [name, value] : answerHeaders)
    if (EqualsIgnoreCase(name, "Set-Cookie") && taken++ < kMaxCookiesPerAnswer)
      StoreOne(url, value, now);
}

std::size_t SessionCookies::Size() {
  std::lock_guard guard(lock_);
  return cookies_.size();
}

std::string SessionCookies::HeaderFor(std::string_view url, Clock::time_point now) {
  const auto target = TargetOf(url);
  if (!target) return {};
  std::lock_guard guard(lock_);
  std::erase_if(cookies_, [&](const Cookie& c) { return c.Expires && *c.Expires <= now; });
  std::vector<const Cookie*> chosen;
  for (const auto& cookie : cookies_)
    if (cookie.Host == target->Host && PathMatches(target->Path, cookie.Path) &&
        (!cookie.Secure || target->Secure))
      chosen.push_back(&cookie);
  // Longer paths first, then the older cookie first.
  std::sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
    return a->Path.size() != b->Path.size() ? a->Path.size() > b->Path.size()
                                            : a->Created < b->Created;
  });
  std::string header;
  for (const Cookie* cookie : chosen) {
    if (!header.empty()) header += "; ";
    header += cookie->Name + "=" + cookie->Value;
  }
  return header;
}

}  // namespace quenvira::detail
