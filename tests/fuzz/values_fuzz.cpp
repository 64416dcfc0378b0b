// The decimal and date readers, with round trips through their writers: what reads, writes as
// text that reads back as the same value, and writes again the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/date_time.h"
#include "core/decimal.h"
#include "fuzz_checks.h"

using namespace quenvira;
using quenvira::fuzz::Require;

namespace {

// A text the reader refuses is no finding; the checks start once it has been accepted.
void CheckDecimal(std::string_view text) {
  const auto value = Decimal::Parse(text);
  if (!value) return;
  const std::string written = value->ToString();
  Require(fuzz::IsAscii(written) && written.find_first_of("eE") == std::string::npos,
          "decimal not in plain notation", written);
  // A leading minus needs a value that counts as negative, so a zero written as -0 fails here if
  // IsNegative is false for it.
  Require(!written.starts_with('-') || value->IsNegative(), "decimal written as negative zero",
          written);
  const auto back = Decimal::Parse(written);
  Require(back.has_value(), "written decimal does not read", written);
  // Scale is compared as well as value: if 1.50 came back with another scale, the round trip would
  // fail even though the amount is equal.
  Require(*back == *value && back->Scale() == value->Scale(), "decimal round trip changed it",
          std::string(text) + " -> " + written);
  Require(back->ToString() == written, "decimal text not stable", written);
}

// The left side is optional so that a refused text fails with the same message as a wrong value.
// Kind counts too: equal ticks under another kind are a different date here.
void RequireSame(const std::optional<DateTime>& a, const DateTime& b, const char* what,
                 std::string_view text) {
  Require(a.has_value() && a->Ticks == b.Ticks && a->Kind == b.Kind, what, text);
}

void CheckServiceDate(std::string_view text) {
  const auto value = ParseIso8601(text);
  if (!value) return;
  // Any kind but Local passes, and the round trips below must then keep that kind.
  Require(value->Kind != DateTimeKind::Local, "service date read as local time", text);
  Require(value->Ticks >= 0 && value->Ticks <= DateTime::kMaxTicks, "date out of range", text);
  const std::string full = FormatRoundTrip(*value);
  const std::string trimmed = FormatTrimmed(*value);
  RequireSame(ParseIso8601(full), *value, "seven-digit form does not read back", full);
  RequireSame(ParseIso8601(trimmed), *value, "trimmed form does not read back", trimmed);
  // The argument reader takes every ISO 8601 form as well, always as UTC.
  RequireSame(ParseArgumentDate(text), value->ToUtc(), "argument reader disagrees", text);
}

void CheckArgumentDate(std::string_view text) {
  const auto value = ParseArgumentDate(text);
  if (!value) return;
  Require(value->Kind == DateTimeKind::Utc, "argument date not UTC", text);
  Require(value->Ticks >= 0 && value->Ticks <= DateTime::kMaxTicks, "date out of range", text);
  const std::string full = FormatRoundTrip(*value);
  RequireSame(ParseArgumentDate(full), *value, "argument date does not read back", full);
  // The text written for an argument must also satisfy the service reader, with the same ticks and
  // kind.
  RequireSame(ParseIso8601(full), *value, "written argument date is no service date", full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the reader and the rest is its text, so a byte of 7 gives 7 % 3 = 1, the
  // service date. One byte alone tests the empty text; the longest text is 255 bytes.
  if (size < 1 || size > 256) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckDecimal(text);
      break;
    case 1:
      CheckServiceDate(text);
      break;
    case 2:
      CheckArgumentDate(text);
      break;
  }
  return 0;
}
