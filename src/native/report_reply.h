#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "json/json_bulk_writer.h"
#include "native/c_heap_reply.h"
#include "usage/usage_records.h"

namespace quenvira::detail {

// One verdict of the "results" array, after a comma unless it is the first: the bytes JsonWriter
// would give.
// The most bytes WriteVerdict writes for `item`.
inline std::size_t VerdictRoom(const UsageEventResult& item) {
  return 96 + JsonStringRoom(item.EventId.size() + item.Status.size() +
                             (item.Code ? item.Code->size() : 0) +
                             (item.Message ? item.Message->size() : 0));
}
template <class Writer>
void WriteVerdict(Writer& b, const UsageEventResult& item, bool first) {
  char* at = b.Room(VerdictRoom(item));
  if (!first) *at++ = ',';
  at = PutRaw(at, "{\"eventId\":");
  at = WriteJsonString(at, item.EventId);
  at = PutRaw(at, ",\"status\":");
  at = WriteJsonString(at, item.Status);
  at = PutRaw(at, ",\"code\":");
  at = item.Code ? WriteJsonString(at, *item.Code) : PutRaw(at, "null");
  at = PutRaw(at, ",\"message\":");
  at = item.Message ? WriteJsonString(at, *item.Message) : PutRaw(at, "null");
  *at++ = '}';
  b.Commit(at);
}

// The success reply of a report up to its verdicts: {"ok":true,"result":{...,"results":
std::string ReportReplyHead(const UsageReportResult& result);
// What follows the verdicts' closing bracket: the network detail when there is one, "}}".
std::string ReportReplyTail(const UsageReportResult& result);

// A report's success reply written as the report goes: each chunk's verdicts straight into the
// memory the caller gets. The head, whose counts are known only at the end, goes into room left
// before the verdicts: sized for the usual answer (every event accepted), so only another answer
// moves the verdicts, once.
class StreamedReportReply final : public UsageVerdictSink {
 public:
  // Sized up front for `events` accepted verdicts without code or message, their ids `idBytes`
  // in all: other verdicts make it grow.
  StreamedReportReply(std::size_t events, std::size_t idBytes);
  void Take(std::vector<UsageEventResult>& verdicts) override;
  // Whether any verdict came (a failure without any is an error reply instead).
  bool Any() const { return taken_ != 0; }
  // The reply for `result` (the streamed Report's: its counts and outcome), verdicts in place.
  CHeapReply Finish(const UsageReportResult& result);

 private:
  MallocJsonBulkWriter out_;
  std::size_t gap_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace quenvira::detail
