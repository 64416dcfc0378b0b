#pragma once

#include <memory>
#include <optional>
#include <string>

namespace quenvira::detail {

// How a client's requests leave the machine when it names a proxy or a CA of its own.
struct RequestRoute {
  // None: the system's proxy (on Linux http_proxy, https_proxy, no_proxy); empty: no proxy at
  // all; else the proxy's URL, http://[user:password@]host:port.
  std::optional<std::string> Proxy;
  // PEM text of certificates trusted besides the system's; empty: the system's alone.
  std::string ExtraCaPem;
};

using RoutePtr = std::shared_ptr<const RequestRoute>;

// The route of the client whose operation runs on this thread (like ScopedRequestTimeout), so
// that each client's calls take its own route. Work of no client's call (the outbox sender, log
// uploads) takes the route of the client that configured last, as it takes its endpoint and API
// key. Scopes nest.
class ScopedRequestRoute {
 public:
  // `route` is read, not copied: it must outlive the scope (a client's options do).
  explicit ScopedRequestRoute(const RoutePtr& route) noexcept;
  explicit ScopedRequestRoute(RoutePtr&&) = delete;
  ~ScopedRequestRoute();
  ScopedRequestRoute(const ScopedRequestRoute&) = delete;
  ScopedRequestRoute& operator=(const ScopedRequestRoute&) = delete;

  // This thread's scope, else the process-wide route; null: the system's defaults.
  static RoutePtr Current();
  // The same route by address, for a comparison: no reference count is taken.
  static const RequestRoute* Peek();
  // The process-wide route, set when a client configures.
  static void SetProcessRoute(RoutePtr route);

 private:
  const RoutePtr* previous_;
};

}  // namespace quenvira::detail
