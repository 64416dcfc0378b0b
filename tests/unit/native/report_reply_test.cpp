// The report reply writes its verdicts in bulk; the bytes must be the ones the member-by-member
// writer gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "native/reply.h"
#include "native/reply_payloads.h"
#include "native/report_reply.h"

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

// The reply written as the verdicts come, against the one written from them all, around the size
// it is given up front: exactly the usual verdicts' bytes, a byte short or over, none at all, and
// verdicts larger than the usual or a head longer or shorter than the room left for it.
TEST(ReportReply, StreamedSameBytesAroundItsSize) {
  const auto accepted = [](std::size_t n, const std::string& prefix) {
    std::vector<UsageEventResult> results;
    for (std::size_t i = 0; i < n; ++i)
      results.push_back({prefix + std::to_string(i), "accepted", std::nullopt, std::nullopt});
    return results;
  };
  const auto idBytes = [](const std::vector<UsageEventResult>& results) {
    std::size_t bytes = 0;
    for (const auto& item : results)
      bytes += item.EventId.size();
    return bytes;
  };
  struct Case {
    const char* Name;
    std::vector<UsageEventResult> Results;
    long Slack;  // bytes added to the ids' own in the size given up front
    UsageReportResult Outcome;
  };
  UsageReportResult allAccepted;
  allAccepted.Success = true;
  UsageReportResult failed = allAccepted;
  failed.Success = false;
  failed.ErrorCode = "NetworkError";
  failed.Message = "Could not reach the licensing server to report usage.";
  failed.Detail = "connection refused";
  std::vector<UsageEventResult> mixed = accepted(250, "event-");
  for (std::size_t i = 0; i < mixed.size(); i += 7)
    mixed[i] = {"d\xc3\xa9j\xc3\xa0-" + std::to_string(i), "duplicate", "DuplicateEvent",
                "already <counted>"};
  std::vector<Case> cases;
  for (const long slack : {0L, -1L, 1L, -100000L})
    cases.push_back({"every event accepted", accepted(300, "e-"), slack, allAccepted});
  cases.push_back({"verdicts larger than the usual", mixed, 0, allAccepted});
  cases.push_back({"a longer head", accepted(250, "e-"), 0, failed});
  cases.push_back({"a shorter head", accepted(3, "e-"), 0, allAccepted});
  cases.push_back({"no verdicts", {}, 0, allAccepted});
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Slack));
    UsageReportResult whole = c.Outcome;
    whole.Results = c.Results;
    for (const auto& item : c.Results)
      whole.Accepted += item.Status == "accepted";
    whole.Duplicates = static_cast<std::int32_t>(c.Results.size()) - whole.Accepted;
    const std::string expected = Ok([&](JsonWriter& w) {
      w.Key("result");
      WriteReportResult(w, whole);
    });

    // Sized for 300 events whatever came back, as a report sizes it from the events it sends.
    const long ids = static_cast<long>(idBytes(accepted(300, "e-"))) + c.Slack;
    StreamedReportReply reply(300, static_cast<std::size_t>(std::max(ids, 0L)));
    for (std::size_t start = 0; start < c.Results.size(); start += 100) {
      std::vector<UsageEventResult> chunk(
          c.Results.begin() + static_cast<std::ptrdiff_t>(start),
          c.Results.begin() + static_cast<std::ptrdiff_t>(std::min(start + 100, c.Results.size())));
      reply.Take(chunk);
    }
    EXPECT_EQ(reply.Any(), !c.Results.empty());
    UsageReportResult counts = whole;
    counts.Results.clear();
    const CHeapReply text = reply.Finish(counts);
    EXPECT_EQ(text.View(), expected);
    EXPECT_EQ(std::strlen(text.View().data()), expected.size());  // NUL-terminated
  }
}

}  // namespace
}  // namespace quenvira::detail
