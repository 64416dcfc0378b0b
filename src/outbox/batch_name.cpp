#include "outbox/batch_name.h"

#include <charconv>
#include <cstdio>

namespace quenvira::detail {
namespace {

constexpr std::string_view kSuffix = ".batch";
// 9999-12-31T23:59:59.999999Z, the last moment a date of this library can name.
constexpr std::int64_t kLastCreatedMicros = 253'402'300'799'999'999;

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The dash-separated fields of the name without its suffix, checked for their form only.
bool SplitFields(std::string_view name, std::string_view (&fields)[5]) {
  if (!name.ends_with(kSuffix)) return false;
  std::string_view rest = name.substr(0, name.size() - kSuffix.size());
  for (int i = 0; i < 5; ++i) {
    const auto dash = rest.find('-');
    if ((dash == std::string_view::npos) != (i == 4)) return false;
    fields[i] = rest.substr(0, dash);
    if (fields[i].empty()) return false;
    rest = i == 4 ? std::string_view() : rest.substr(dash + 1);
  }
  constexpr std::size_t kWidths[] = {16, 8, 8};
  for (int i = 0; i < 3; ++i) {
    if (fields[i].size() != kWidths[i]) return false;
    for (const char c : fields[i])
      if (!IsHex(c)) return false;
  }
  for (int i = 3; i < 5; ++i)
    for (const char c : fields[i])
      if (!IsDigit(c)) return false;
  return true;
}

// False when the field does not fit T (from_chars reports the overflow instead of wrapping).
template <class T>
bool ReadNumber(std::string_view field, int base, T& out) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out, base);
  return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

std::string BatchName::Format() const {
  char name[96];
  std::snprintf(name, sizeof name, "%016llx-%08x-%08x-%lld-%lld.batch",
                static_cast<unsigned long long>(CreatedMicros), ProcessId, Sequence,
                static_cast<long long>(Events), static_cast<long long>(Bytes));
  return name;
}

bool BatchName::HasBatchForm(std::string_view name) {
  std::string_view fields[5];
  return SplitFields(name, fields);
}

std::optional<BatchName> BatchName::Parse(std::string_view name) {
  std::string_view fields[5];
  if (!SplitFields(name, fields)) return std::nullopt;
  BatchName batch;
  std::uint64_t micros = 0;
  if (!ReadNumber(fields[0], 16, micros) || !ReadNumber(fields[1], 16, batch.ProcessId) ||
      !ReadNumber(fields[2], 16, batch.Sequence) || !ReadNumber(fields[3], 10, batch.Events) ||
      !ReadNumber(fields[4], 10, batch.Bytes))
    return std::nullopt;
  if (micros > static_cast<std::uint64_t>(kLastCreatedMicros)) return std::nullopt;
  if (batch.Events < 1 || batch.Events > kMaxBatchEvents) return std::nullopt;
  if (batch.Bytes < 1 || batch.Bytes > kMaxBatchBytes) return std::nullopt;
  batch.CreatedMicros = static_cast<std::int64_t>(micros);
  return batch;
}

}  // namespace quenvira::detail
