#include "transport/request_route.h"

#include "core/shared_holder.h"

namespace quenvira::detail {
namespace {

thread_local RoutePtr t_route;
thread_local bool t_inScope = false;

SharedHolder<const RequestRoute>& ProcessRoute() {
  static auto* holder = new SharedHolder<const RequestRoute>();  // lives until the process ends
  return *holder;
}

}  // namespace

ScopedRequestRoute::ScopedRequestRoute(RoutePtr route) noexcept
    : previous_(std::move(t_route)), hadScope_(t_inScope) {
  t_route = std::move(route);
  t_inScope = true;
}

ScopedRequestRoute::~ScopedRequestRoute() {
  t_route = std::move(previous_);
  t_inScope = hadScope_;
}

RoutePtr ScopedRequestRoute::Current() {
  if (t_inScope) return t_route;
  return ProcessRoute().Load();
}

void ScopedRequestRoute::SetProcessRoute(RoutePtr route) {
  ProcessRoute().Store(std::move(route));
}

}  // namespace quenvira::detail
