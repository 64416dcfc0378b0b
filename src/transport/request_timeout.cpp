#include "transport/request_timeout.h"

namespace quenvira::detail {
namespace {

thread_local std::optional<std::chrono::milliseconds> t_timeout;

}  // namespace

ScopedRequestTimeout::ScopedRequestTimeout(
    std::optional<std::chrono::milliseconds> timeout) noexcept
    : previous_(t_timeout) {
  t_timeout = timeout;
}

ScopedRequestTimeout::~ScopedRequestTimeout() {
  t_timeout = previous_;
}

std::optional<std::chrono::milliseconds> ScopedRequestTimeout::Current() noexcept {
  return t_timeout;
}

}  // namespace quenvira::detail
