// The log message formatter with caller templates and argument lists. A free template never
// fails; a template built of literal text (braces doubled) and valid placeholders fills to the
// expected text exactly, each argument as one bounded line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/decimal.h"
#include "fuzz_checks.h"
#include "logging/license_log_message_formatter.h"
#include "logging/log_text.h"

using namespace quenvira;
using quenvira::fuzz::Require;

namespace {

LogArg MakeArg(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return LogArg();
    case 1:
      return LogArg(input.ConsumeRandomLengthString(32));
    case 2:
      return LogArg(input.ConsumeIntegral<long long>());
    case 3:
      return LogArg(input.ConsumeIntegral<unsigned long long>());
    case 4:
      return LogArg(input.ConsumeFloatingPoint<double>());
    case 5: {
      const auto amount = Decimal::Parse(input.ConsumeRandomLengthString(40));
      return amount ? LogArg(*amount) : LogArg(Decimal::FromInt(input.ConsumeIntegral<int>()));
    }
    case 6: {
      DateTime value;
      value.Ticks = input.ConsumeIntegralInRange<std::int64_t>(0, DateTime::kMaxTicks);
      value.Kind = DateTimeKind::Utc;
      return LogArg(value);
    }
    default:
      return LogArg(input.ConsumeBool());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<LogArg> args(input.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (auto& arg : args)
    arg = MakeArg(input);

  if (input.ConsumeBool()) {
    // A caller's template as it comes.
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string out = LicenseLogMessageFormatter::Format(text, args);
    if (args.empty() || text.find_first_of("{}") == std::string::npos)
      Require(out == text, "a template without placeholders changed", text);
    return 0;
  }

  // A well-formed template and what it must give.
  std::string text, expected;
  while (input.remaining_bytes() > 0) {
    if (!args.empty() && input.ConsumeBool()) {
      const auto index = input.ConsumeIntegralInRange<std::size_t>(0, args.size() - 1);
      text += "{" + std::to_string(index) + "}";
      expected += detail::OneLogLine(args[index].InvariantText());  // one bounded line each
      continue;
    }
    for (char c : input.ConsumeRandomLengthString(16)) {
      if (c == '{' || c == '}') text += c;  // doubled: one literal brace
      text += c;
      expected += c;
    }
  }
  const std::string out = LicenseLogMessageFormatter::Format(text, args);
  if (args.empty())
    Require(out == text, "no arguments: the template must stay unchanged", text);
  else
    Require(out == expected, "filled template differs",
            text + "\n  got " + out + "\n  want " + expected);
  return 0;
}
