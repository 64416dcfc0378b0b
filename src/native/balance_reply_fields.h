// What both readers of a balance answer's fast path share: the payload's members, the reply's
// order, and the checks that keep a member's text the text the usual reading writes back.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quenvira::detail::balance_reply {

enum class Kind { Guid, Text, Amount, Date };

struct Field {
  std::string_view Name;
  Kind Type;
  bool Written;  // in the reply
};

// The payload's members as the service writes them, in the order the reply writes them.
inline constexpr std::array<Field, 13> kFields{{
    {"licenseId", Kind::Guid, false},
    {"licenseKey", Kind::Text, false},
    {"meteringMode", Kind::Text, true},
    {"balance", Kind::Amount, true},
    {"lowBalanceThreshold", Kind::Amount, true},
    {"balanceUnitLabel", Kind::Text, true},
    {"planName", Kind::Text, true},
    {"allowanceAmount", Kind::Amount, true},
    {"allowancePeriod", Kind::Text, true},
    {"allowanceUsed", Kind::Amount, true},
    {"allowanceRemaining", Kind::Amount, true},
    {"periodStart", Kind::Date, true},
    {"nextRenewalAt", Kind::Date, true},
}};
enum : int { kMeteringMode = 2, kBalance = 3, kThreshold = 4 };

// The reply's member before each payload member, and what it writes when the member is absent or
// null (the reply's names are not all the answer's: "unitLabel").
struct ReplyMember {
  std::string_view Prefix;
  std::string_view Absent;
};
inline constexpr std::array<ReplyMember, 13> kReplyMembers{{
    {"", ""},
    {"", ""},
    {R"(,"meteringMode":)", R"("")"},
    {R"(,"balance":)", ""},
    {R"(,"lowBalanceThreshold":)", "null"},
    {R"(,"unitLabel":)", "null"},
    {R"(,"planName":)", "null"},
    {R"(,"allowanceAmount":)", "null"},
    {R"(,"allowancePeriod":)", "null"},
    {R"(,"allowanceUsed":)", "null"},
    {R"(,"allowanceRemaining":)", "null"},
    {R"(,"periodStart":)", "null"},
    {R"(,"nextRenewalAt":)", "null"},
}};
inline constexpr std::string_view kReplyHead =
    R"({"ok":true,"balance":{"success":true,"errorCode":null,"message":)";

// a <= b for two texts PlainAmount (native/plain_amount.h) takes, as Decimal compares them.
bool AmountAtMost(std::string_view a, std::string_view b);
// yyyy-MM-ddTHH:mm:ss(.f{1,7})?Z, a real date and time, written with seven fraction digits.
bool PutUtcDate(std::string& out, std::string_view s);
// The same at `out`, which has room for 30 bytes; the end written, or null for no such date.
char* PutUtcDate(char* out, std::string_view s);
bool PlainGuid(std::string_view s);

}  // namespace quenvira::detail::balance_reply
