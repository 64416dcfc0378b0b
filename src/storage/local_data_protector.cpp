#include "storage/local_data_protector.h"

#include <span>

#include "core/errors.h"
#include "platform/data_protection.h"

namespace quenvira {
namespace {

std::optional<std::span<const std::uint8_t>> AsSpan(
    const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  return std::span<const std::uint8_t>(*bytes);
}

}  // namespace

std::vector<std::uint8_t> LocalDataProtector::Protect(
    const std::optional<std::vector<std::uint8_t>>& data,
    const std::optional<std::vector<std::uint8_t>>& entropy) {
  if (!data) throw ArgumentError::Missing("data");
  return platform::ProtectForCurrentUser(*data, AsSpan(entropy));
}

std::vector<std::uint8_t> LocalDataProtector::Unprotect(
    const std::optional<std::vector<std::uint8_t>>& data,
    const std::optional<std::vector<std::uint8_t>>& entropy) {
  if (!data) throw ArgumentError::Missing("data");
  return platform::UnprotectForCurrentUser(*data, AsSpan(entropy));
}

}  // namespace quenvira
