// The report reply writes its verdicts in bulk; the bytes must be the ones the member-by-member
// writer gives.
#include <gtest/gtest.h>

#include "native/reply.h"
#include "native/reply_payloads.h"

namespace quenvira::detail {
namespace {

std::string MemberByMember(const UsageReportResult& r) {
  JsonWriter w;
  w.BeginObject();
  w.Key("success");
  w.Bool(r.Success);
  w.Key("errorCode");
  w.String(r.ErrorCode);
  w.Key("message");
  w.String(r.Message);
  w.Key("accepted");
  w.Int(r.Accepted);
  w.Key("duplicates");
  w.Int(r.Duplicates);
  w.Key("quarantined");
  w.Int(r.Quarantined);
  w.Key("rejected");
  w.Int(r.Rejected);
  w.Key("results");
  w.BeginArray();
  for (const auto& item : r.Results) {
    w.BeginObject();
    w.Key("eventId");
    w.String(item.EventId);
    w.Key("status");
    w.String(item.Status);
    w.Key("code");
    w.String(item.Code);
    w.Key("message");
    w.String(item.Message);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

TEST(ReportReply, SameBytesAsMemberByMember) {
  UsageReportResult result;
  result.Success = false;
  result.ErrorCode = "RateLimited";
  result.Message = "Too \"many\" <reports>";
  result.Accepted = 2;
  result.Rejected = -1;
  for (std::size_t n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    JsonWriter w;
    WriteReportResult(w, result);
    EXPECT_EQ(w.Take(), MemberByMember(result));
    result.Results.push_back({"e-" + std::to_string(n) + "\xc3\xa9\n", n % 2 ? "duplicate" : "",
                              n % 2 ? std::optional<std::string>("DuplicateEvent") : std::nullopt,
                              n == 2 ? std::optional<std::string>("x\x01y\xff") : std::nullopt});
  }
  result.Results.resize(300, result.Results.back());
  JsonWriter w;
  WriteReportResult(w, result);
  EXPECT_EQ(w.Take(), MemberByMember(result));
}

}  // namespace
}  // namespace quenvira::detail
