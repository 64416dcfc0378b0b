#include "outbox/batch_name.h"

#include <charconv>
#include <cstdio>

namespace quenvira::detail {
namespace {

constexpr std::string_view kSuffix = ".batch";

template <class T>
bool ReadField(std::string_view& rest, int base, std::size_t width, T& out) {
  const auto dash = rest.find('-');
  const std::string_view field = rest.substr(0, dash);
  if (field.empty() || (width && field.size() != width)) return false;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out, base);
  if (error != std::errc() || end != field.data() + field.size()) return false;
  rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
  return true;
}

}  // namespace

std::string BatchName::Format() const {
  char name[96];
  std::snprintf(name, sizeof name, "%016llx-%08x-%08x-%lld-%lld.batch",
                static_cast<unsigned long long>(CreatedMicros), ProcessId, Sequence,
                static_cast<long long>(Events), static_cast<long long>(Bytes));
  return name;
}

std::optional<BatchName> BatchName::Parse(std::string_view name) {
  if (!name.ends_with(kSuffix)) return std::nullopt;
  std::string_view rest = name.substr(0, name.size() - kSuffix.size());
  BatchName batch;
  std::uint64_t micros = 0;
  if (!ReadField(rest, 16, 16, micros) || !ReadField(rest, 16, 8, batch.ProcessId) ||
      !ReadField(rest, 16, 8, batch.Sequence) || !ReadField(rest, 10, 0, batch.Events) ||
      rest.empty() || !ReadField(rest, 10, 0, batch.Bytes) || !rest.empty())
    return std::nullopt;
  if (batch.Events < 0 || batch.Bytes < 0) return std::nullopt;
  batch.CreatedMicros = static_cast<std::int64_t>(micros);
  return batch;
}

}  // namespace quenvira::detail
