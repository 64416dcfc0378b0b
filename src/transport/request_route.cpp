#include "transport/request_route.h"

#include "core/shared_holder.h"

namespace quenvira::detail {
namespace {

// The route of this thread's innermost scope, null outside any. A plain pointer: setting it per
// call writes no reference count, and a thread's end runs no destructor.
thread_local const RoutePtr* t_route = nullptr;

SharedHolder<const RequestRoute>& ProcessRoute() {
  static auto* holder = new SharedHolder<const RequestRoute>();  // lives until the process ends
  return *holder;
}

}  // namespace

ScopedRequestRoute::ScopedRequestRoute(const RoutePtr& route) noexcept : previous_(t_route) {
  t_route = &route;
}

ScopedRequestRoute::~ScopedRequestRoute() {
  t_route = previous_;
}

RoutePtr ScopedRequestRoute::Current() {
  if (t_route) return *t_route;
  return ProcessRoute().Load();
}

const RequestRoute* ScopedRequestRoute::Peek() {
  if (t_route) return t_route->get();
  return ProcessRoute().Read([](const RequestRoute* route) { return route; });
}

void ScopedRequestRoute::SetProcessRoute(RoutePtr route) {
  ProcessRoute().Store(std::move(route));
}

}  // namespace quenvira::detail
