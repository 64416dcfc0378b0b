// The readers of the service's four answers (usage report verdicts, usage totals, consume,
// balance) and the reply writers on what they read. Input: one byte choosing the reader, two
// bytes choosing the status, then the answer body.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "fuzz_checks.h"
#include "json/json_writer.h"
#include "logging/null_license_logger.h"
#include "native/reply.h"
#include "native/reply_payloads.h"
#include "usage/meter_manager.h"
#include "usage/usage_report_manager.h"

using namespace quenvira;
using quenvira::fuzz::Require;

namespace {

// Turns each input into a status and a body, has one of four readers parse them, writes the
// outcome as a reply, and parses that reply again to compare it with the result still in memory.
// This round trip shows counts, amounts, list entries or flags that get lost or altered on the way
// from the result to the JSON. The checks on a written reply are also given its text, so a failure
// can be traced to it.
constexpr int kStatuses[] = {200, 201, 204, 299, 301, 400, 401, 402, 403,
                             404, 408, 409, 422, 429, 500, 502, 503};

// The lower half of a's range picks from the table and leaves b unused, so the usual statuses come
// up often. The upper half joins seven bits of a with b into 0..32767 and folds that into the
// range: a = 0x83 and b = 0x20 join to 800, 800 % 500 is 300, and the status is 400.
int StatusFrom(std::uint8_t a, std::uint8_t b) {
  if (a < 0x80) return kStatuses[a % std::size(kStatuses)];
  return 100 + (((a & 0x7F) << 8) | b) % 500;  // any status 100..599
}

// The result refers into object, so object must outlive it; callers keep the parsed reply in a
// local while they use its members.
const JsonValue& Member(const JsonValue& object, std::string_view name, std::string_view reply) {
  const JsonValue* value = object.Find(name);
  Require(value != nullptr, "reply member missing", reply);
  return *value;
}

// A decimal amount is written in plain notation that reads back as the same value and scale.
void RequireAmount(const JsonValue& written, const Decimal& value, std::string_view reply) {
  Require(written.IsNumber(), "amount is no number", reply);
  Require(written.Text().find_first_of("eE") == std::string::npos, "amount with exponent", reply);
  const auto back = Decimal::Parse(written.Text());
  // Scale is compared beside the value, so 1.50 coming back as 1.5 fails although the two amounts
  // are equal.
  Require(back && *back == value && back->Scale() == value.Scale(), "amount changed", reply);
}

// Each count is written as it was read, and the token total is their exact sum: an answer whose
// tokens add up beyond the 64-bit range is refused as unusable, so it never gets here.
void RequireTotals(const JsonValue& written, const UsageTotals& t, std::string_view reply) {
  const std::pair<const char*, std::int64_t> counts[] = {{"eventCount", t.EventCount},
                                                         {"inputTokens", t.InputTokens},
                                                         {"outputTokens", t.OutputTokens},
                                                         {"cachedInputTokens", t.CachedInputTokens},
                                                         {"cacheWriteTokens", t.CacheWriteTokens},
                                                         {"reasoningTokens", t.ReasoningTokens},
                                                         {"quantity", t.Quantity}};
  // Comparing text instead of numbers also fails a 5 written as 5.0, and no large count is rounded
  // on the way. The member name doubles as the failure message.
  for (const auto& [name, value] : counts)
    Require(Member(written, name, reply).Text() == std::to_string(value), name, reply);
  // Casting the first operand makes the whole chain 128-bit, where five 64-bit counts cannot
  // overflow. Two counts of 2^62 already add up to 2^63, one more than the 64-bit maximum.
  __extension__ __int128 sum = static_cast<__int128>(t.InputTokens) + t.OutputTokens +
                               t.CachedInputTokens + t.CacheWriteTokens + t.ReasoningTokens;
  Require(sum >= std::numeric_limits<std::int64_t>::min() &&
              sum <= std::numeric_limits<std::int64_t>::max(),
          "totals beyond 64 bits were taken as a usable answer", reply);
  // The range check above has to come first, since it is what makes this narrowing cast exact.
  Require(Member(written, "totalTokens", reply).Text() ==
              std::to_string(static_cast<std::int64_t>(sum)),
          "totalTokens is not the exact sum", reply);
}

// Fills reply before the first check, because the caller's later checks quote it too. The member
// is returned by value: root ends with this call, and a reference into it would dangle.
template <class Writer>
JsonValue WriteReply(const char* member, Writer&& write, std::string& reply) {
  reply = detail::Ok([&](JsonWriter& w) {
    w.Key(member);
    write(w);
  });
  const JsonValue root = fuzz::RequireReply(reply);
  return Member(root, member, reply);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsageReportManager::SetLogger(NullLicenseLogger::Instance());
  MeterManager::SetLogger(NullLicenseLogger::Instance());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three bytes are the least that can be read below; with exactly three, the body is empty and
  // still goes to the reader.
  if (size < 3) return 0;
  const int status = StatusFrom(data[1], data[2]);
  const std::string_view body(reinterpret_cast<const char*>(data + 3), size - 3);
  std::string reply;
  // The four cases cover every remainder, so there is no default. A fifth reader would change the
  // divisor and with it the reader that saved inputs reach: byte 4 now selects case 0.
  switch (data[0] % 4) {
    case 0: {
      const auto result = UsageReportManager::ReadReportAnswer(status, body);
      Require(result.Success || (result.ErrorCode && !result.ErrorCode->empty()),
              "failure without code");
      // Failed reports are written as well, so the verdict count must survive on both outcomes.
      const JsonValue written = WriteReply(
          "result", [&](JsonWriter& w) { detail::WriteReportResult(w, result); }, reply);
      Require(Member(written, "results", reply).Items().size() == result.Results.size(),
              "verdicts lost", reply);
      break;
    }
    case 1: {
      const auto result = UsageReportManager::ReadUsageAnswer(status, body);
      Require(result.Success || (result.ErrorCode && !result.ErrorCode->empty()),
              "failure without code");
      if (!result.Success) break;  // the C interface answers a failed read with an error reply
      const JsonValue written = WriteReply(
          "usage", [&](JsonWriter& w) { detail::WriteUsage(w, result); }, reply);
      RequireTotals(Member(written, "total", reply), result.Total, reply);
      const auto& byModel = Member(written, "byModel", reply).Items();
      // The sizes must match before the loop, which uses one index for both lists.
      Require(byModel.size() == result.ByModel.size(), "byModel entries lost", reply);
      for (std::size_t i = 0; i < byModel.size(); ++i)
        RequireTotals(byModel[i], result.ByModel[i], reply);
      break;
    }
    case 2: {
      const auto result = MeterManager::ReadConsumeAnswer(status, body);
      const JsonValue written = WriteReply(
          "result", [&](JsonWriter& w) { detail::WriteConsumeResult(w, result); }, reply);
      // Both amounts are checked whether or not the consume succeeded, so a failed result must
      // carry writable amounts too.
      RequireAmount(Member(written, "balance", reply), result.Balance, reply);
      RequireAmount(Member(written, "costApplied", reply), result.CostApplied, reply);
      break;
    }
    case 3: {
      const auto result = MeterManager::ReadBalanceAnswer("acct-key", status, body);
      const JsonValue written = WriteReply(
          "balance", [&](JsonWriter& w) { detail::WriteBalanceResult(w, result); }, reply);
      RequireAmount(Member(written, "balance", reply), result.Balance, reply);
      if (result.LowBalanceThreshold)
        RequireAmount(Member(written, "lowBalanceThreshold", reply), *result.LowBalanceThreshold,
                      reply);
      // A balance equal to the threshold counts as low: 5 against 5 gives true. Without a
      // threshold the flag must be false.
      Require(Member(written, "isLowBalance", reply).AsBool() ==
                  (result.LowBalanceThreshold && result.Balance <= *result.LowBalanceThreshold),
              "isLowBalance", reply);
      break;
    }
  }
  return 0;
}
