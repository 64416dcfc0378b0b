// The reply of a usage report, written while the report goes on.
#include "native/report_reply.h"

#include <algorithm>
#include <cstring>

#include "json/json_writer.h"
#include "native/reply.h"
#include "native/reply_payloads.h"

namespace quenvira::detail {
namespace {

// The bytes of one accepted verdict without code or message, but its id's.
constexpr std::size_t kAcceptedVerdict =
    sizeof(R"(,{"eventId":"","status":"accepted","code":null,"message":null})") - 1;

UsageReportResult AllAccepted(std::size_t events) {
  UsageReportResult usual;
  usual.Success = true;
  usual.Accepted = static_cast<std::int32_t>(events);
  return usual;
}

}  // namespace

std::string ReportReplyHead(const UsageReportResult& r) {
  JsonWriter w;
  w.BeginObject();
  w.Key("ok");
  w.Bool(true);
  w.Key("result");
  w.BeginObject();
  WriteReportHead(w, r);
  return w.Take();
}

std::string ReportReplyTail(const UsageReportResult& r) {
  std::string tail;
  if (auto line = NetworkDetail(r.ErrorCode, r.Detail)) {
    tail = ",\"detail\":";
    AppendJsonString(tail, *line);
  }
  tail += "}}";
  return tail;
}

StreamedReportReply::StreamedReportReply(std::size_t events, std::size_t idBytes)
    : out_(ReportReplyHead(AllAccepted(events)).size() + 1 + events * kAcceptedVerdict + idBytes +
           4),
      gap_(ReportReplyHead(AllAccepted(events)).size()) {
  MallocBytes& bytes = out_.Buffer();
  bytes.Commit(bytes.Room(gap_) + gap_);
  out_.Raw("[");
}

void StreamedReportReply::Take(std::vector<UsageEventResult>& verdicts) {
  for (const UsageEventResult& item : verdicts) {
    const bool first = taken_++ == 0;
    MallocBytes& bytes = out_.Buffer();
    if (bytes.Spare() >= VerdictRoom(item)) {
      WriteVerdict(out_, item, first);
      continue;
    }
    // Near the end of the room: the verdict's exact bytes, so that the last verdicts of a reply
    // sized right do not make it grow; when it was sized short, growth by an eighth at least.
    JsonBulkWriter exact(VerdictRoom(item));
    WriteVerdict(exact, item, first);
    const std::string text = exact.Take();
    if (bytes.Spare() < text.size()) bytes.ReserveExactly(std::max(text.size(), bytes.Used() / 8));
    out_.Raw(text);
  }
}

CHeapReply StreamedReportReply::Finish(const UsageReportResult& result) {
  MallocBytes& bytes = out_.Buffer();
  const std::string head = ReportReplyHead(result);
  const std::string tail = ReportReplyTail(result);
  // The bracket, the tail, a longer head and the NUL: exactly, as the rest was sized.
  bytes.ReserveExactly(1 + tail.size() + (head.size() > gap_ ? head.size() - gap_ : 0) + 1);
  out_.Raw("]");
  out_.Raw(tail);
  const std::size_t body = bytes.Used() - gap_;
  if (head.size() != gap_) {
    std::memmove(bytes.Data() + head.size(), bytes.Data() + gap_, body);
    bytes.Commit(bytes.Data() + head.size() + body);
  }
  std::memcpy(bytes.Data(), head.data(), head.size());
  const std::size_t size = bytes.Used();
  return CHeapReply::Adopt(bytes.Release(), size);
}

}  // namespace quenvira::detail
