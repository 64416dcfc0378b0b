// The balance, consume and usage replies write their member names as compile-time wire text; the
// bytes must be the ones the writer gives when it escapes every name as it goes.
#include <limits>

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "native/reply.h"
#include "native/reply_payloads.h"

namespace quenvira::detail {
namespace {

// Writes the three members that the balance and consume replies share. It opens no object, so the
// caller must have begun one, and it has to be called first because the order of calls is the
// order in the bytes.
template <class Result>
void Outcome(JsonWriter& w, const Result& r) {
  w.Key("success");
  w.Bool(r.Success);
  w.Key("errorCode");
  w.String(r.ErrorCode);
  w.Key("message");
  w.String(r.Message);
}

void Totals(JsonWriter& w, const UsageTotals& t) {
  w.BeginObject();
  w.Key("meter");
  w.String(t.Meter);
  w.Key("model");
  w.String(t.Model);
  // The braced list compiles only if every pair has the same type, so each count, and what
  // TotalTokens() returns, must be the same integer type. The list order is the wire order.
  for (auto [name, value] :
       {std::pair{"eventCount", t.EventCount}, std::pair{"inputTokens", t.InputTokens},
        std::pair{"outputTokens", t.OutputTokens},
        std::pair{"cachedInputTokens", t.CachedInputTokens},
        std::pair{"cacheWriteTokens", t.CacheWriteTokens},
        std::pair{"reasoningTokens", t.ReasoningTokens}, std::pair{"quantity", t.Quantity},
        std::pair{"totalTokens", t.TotalTokens()}}) {
    w.Key(name);
    w.Int(value);
  }
  w.EndObject();
}

// The reference for the balance reply, giving each name to the writer as plain text. The name
// balance occurs twice: outside for the whole object and inside for the amount.
std::string EscapingBalance(const MeterBalanceResult& r) {
  return Ok([&](JsonWriter& w) {
    w.Key("balance");
    w.BeginObject();
    Outcome(w, r);
    w.Key("meteringMode");
    w.String(r.MeteringMode);
    w.Key("balance");
    w.Number(r.Balance);
    WriteOptionalNumber(w, "lowBalanceThreshold", r.LowBalanceThreshold);
    w.Key("unitLabel");
    w.String(r.BalanceUnitLabel);
    w.Key("planName");
    w.String(r.PlanName);
    WriteOptionalNumber(w, "allowanceAmount", r.AllowanceAmount);
    w.Key("allowancePeriod");
    w.String(r.AllowancePeriod);
    WriteOptionalNumber(w, "allowanceUsed", r.AllowanceUsed);
    WriteOptionalNumber(w, "allowanceRemaining", r.AllowanceRemaining);
    WriteOptionalDate(w, "periodStart", r.PeriodStart);
    WriteOptionalDate(w, "nextRenewalAt", r.NextRenewalAt);
    w.Key("isLowBalance");
    // Comes from a method and not from a stored field, so the test sets it only indirectly,
    // through the values the method reads.
    w.Bool(r.IsLowBalance());
    w.EndObject();
  });
}

std::string EscapingConsume(const MeterConsumeResult& r) {
  return Ok([&](JsonWriter& w) {
    w.Key("result");
    w.BeginObject();
    Outcome(w, r);
    w.Key("balance");
    w.Number(r.Balance);
    w.Key("meteringMode");
    w.String(r.MeteringMode);
    w.Key("costApplied");
    w.Number(r.CostApplied);
    w.Key("idempotentReplay");
    w.Bool(r.IdempotentReplay);
    w.Key("isInsufficientBalance");
    // Worked out again here, apart from the code under test. The first operand keeps an absent
    // code from being dereferenced and makes the member false.
    w.Bool(r.ErrorCode && EqualsIgnoreCase(*r.ErrorCode, "InsufficientBalance"));
    w.EndObject();
  });
}

std::string EscapingUsage(const LicenseUsageResult& r) {
  return Ok([&](JsonWriter& w) {
    w.Key("usage");
    w.BeginObject();
    w.Key("from");
    w.DateRoundTrip(r.From);
    w.Key("to");
    w.DateRoundTrip(r.To);
    WriteOptionalDate(w, "lastEventAt", r.LastEventAt);
    w.Key("appReportingAllowed");
    w.Bool(r.AppReportingAllowed);
    w.Key("total");
    Totals(w, r.Total);
    w.Key("byModel");
    w.BeginArray();
    for (const auto& totals : r.ByModel)
      Totals(w, totals);
    w.EndArray();
    w.EndObject();
  });
}

// Dereferences the parse result unchecked, so the text must be a valid decimal.
Decimal Dec(const char* text) {
  return *Decimal::Parse(text);
}
// Day 28 exists in every February, so any supported year gives a valid date; only year, fraction
// and kind vary.
DateTime Date(int year, std::int64_t fraction, DateTimeKind kind) {
  return *DateTime::FromParts(year, 2, 28, 23, 59, 58, fraction, kind);
}

// Absent, empty, plain, then multi-byte characters mixed with quotes, markup, a backslash and
// control characters, and last bytes that can't occur in UTF-8. The index arithmetic below relies
// on there being five.
const std::optional<std::string> kTexts[] = {
    std::nullopt, "", "plain", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \"q\" <&> \\ \n\t\x01",
    "bad \xff\xfe utf-8"};

TEST(SmallReplies, SameBytesAsEscapingEveryName) {
  // Covers absence, zero, trailing zeros, an exponent and the largest 96-bit integer.
  const std::optional<Decimal> decimals[] = {std::nullopt, Dec("0"), Dec("-12.3400"), Dec("1e-7"),
                                             Dec("79228162514264337593543950335")};
  const std::optional<DateTime> dates[] = {std::nullopt, Date(2024, 0, DateTimeKind::Utc),
                                           Date(2000, 1'234'500, DateTimeKind::Unspecified),
                                           Date(1, 9'999'999, DateTimeKind::Local)};
  // Five rounds match the five texts and decimals. The shifted indexes give neighbouring fields
  // different values while each still meets the whole table: in round 3, ErrorCode takes entry 4
  // and PlanName entry (3 + 3) % 5 = 1. Dates have four entries, so round 4 starts them again.
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto& text = kTexts[i];
    const auto& decimal = decimals[i];
    const auto& date = dates[i % 4];

    MeterBalanceResult balance;
    balance.Success = i % 2 == 0;
    balance.ErrorCode = kTexts[(i + 1) % 5];
    balance.Message = text;
    // This field can't be absent, so the missing text of round 0 becomes an empty one.
    balance.MeteringMode = text.value_or("");
    balance.Balance = decimal.value_or(Dec("5.5"));
    balance.LowBalanceThreshold = decimal;
    balance.BalanceUnitLabel = kTexts[(i + 2) % 5];
    balance.PlanName = kTexts[(i + 3) % 5];
    balance.AllowanceAmount = decimals[(i + 1) % 5];
    balance.AllowancePeriod = kTexts[(i + 4) % 5];
    balance.AllowanceUsed = decimals[(i + 2) % 5];
    balance.AllowanceRemaining = decimals[(i + 3) % 5];
    balance.PeriodStart = date;
    balance.NextRenewalAt = dates[(i + 1) % 4];
    EXPECT_EQ(Ok([&](JsonWriter& w) {
                w.Key("balance");
                WriteBalanceResult(w, balance);
              }),
              EscapingBalance(balance));

    MeterConsumeResult consume;
    consume.Success = i % 2 == 1;
    // Round 3 swaps in the code with odd letter case. It is the one round where
    // isInsufficientBalance must be true; the other texts, and the absent code, give false.
    consume.ErrorCode = i == 3 ? std::optional<std::string>("insufficientBALANCE") : text;
    consume.Message = kTexts[(i + 1) % 5];
    consume.Balance = decimal.value_or(Dec("-0.001"));
    consume.MeteringMode = kTexts[(i + 2) % 5].value_or("");
    consume.CostApplied = decimals[(i + 1) % 5].value_or(Dec("100"));
    consume.IdempotentReplay = i % 3 == 0;
    EXPECT_EQ(Ok([&](JsonWriter& w) {
                w.Key("result");
                WriteConsumeResult(w, consume);
              }),
              EscapingConsume(consume));

    LicenseUsageResult usage;
    usage.Success = true;
    usage.From = dates[1].value();
    // The fraction changes each round, from 0 in round 0 to 4'000'004 in round 4.
    usage.To = Date(2025, static_cast<std::int64_t>(i) * 1'000'001, DateTimeKind::Utc);
    usage.LastEventAt = date;
    usage.AppReportingAllowed = i % 2 == 0;
    usage.Total = {text, kTexts[(i + 1) % 5], 1, 2, 3, 4, 5, 6, 7};
    // Replaces the small count from the list above, so a negative number and, in round 4, the
    // 19-digit maximum are written too.
    usage.Total.InputTokens = i == 4 ? std::numeric_limits<std::int64_t>::max() : -2;
    // Round 0 leaves the array empty and round 4 fills it with four entries, covering both no
    // separator and several. Since m stays below i, kTexts[m] is in bounds.
    for (std::size_t m = 0; m < i; ++m)
      usage.ByModel.push_back({kTexts[m], kTexts[(m + i) % 5], static_cast<std::int64_t>(m), -1, 0,
                               9'000'000'000, 0, 0, static_cast<std::int64_t>(m * m)});
    EXPECT_EQ(Ok([&](JsonWriter& w) {
                w.Key("usage");
                WriteUsage(w, usage);
              }),
              EscapingUsage(usage));
  }
}

}  // namespace
}  // namespace quenvira::detail
