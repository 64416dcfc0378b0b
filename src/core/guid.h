#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvira {

struct Guid {
  std::array<std::uint8_t, 16> Bytes{};  // in text order

  static Guid NewRandom();  // version 4
  // 36-character hyphenated form (case-insensitive); also accepts the 32-digit and braced forms.
  static std::optional<Guid> Parse(std::string_view text);
  std::string ToString() const;         // 36 lower-case characters, hyphenated 8-4-4-4-12
  std::string ToCompactString() const;  // 32 lower-case hex digits
  bool IsEmpty() const;

  friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace quenvira
