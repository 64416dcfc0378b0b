#include "usage/verdicts_fast_read.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "json/json_sax.h"

namespace quenvira {
namespace {

namespace bj = boost::json;

class VerdictsScan : public detail::StoppableJsonHandler {
 public:
  explicit VerdictsScan(RecordVerdicts& out) : out_(out) {}

  bool Complete() const { return where_ == Where::Done && (rootSeen_ & kDataBit); }

  bool on_object_begin(bj::error_code& ec) {
    switch (where_) {
      case Where::Start:
        where_ = Where::Root;
        return true;
      case Where::Root:
        if (rootKey_ != kData) break;
        where_ = Where::Data;
        return true;
      case Where::Results:
        where_ = Where::Item;
        itemSeen_ = 0;
        out_.Results.emplace_back();
        return true;
      default:
        break;
    }
    return Stop(ec);
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    where_ = where_ == Where::Item   ? Where::Results
             : where_ == Where::Data ? Where::Root
                                     : Where::Done;
    return true;
  }
  bool on_array_begin(bj::error_code& ec) {
    if (where_ == Where::Root && rootKey_ == kErrors) {
      where_ = Where::Errors;
      return true;
    }
    if (where_ == Where::Data && dataKey_ == kResults) {
      where_ = Where::Results;
      return true;
    }
    return Stop(ec);
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    where_ = where_ == Where::Results ? Where::Data : Where::Root;
    return true;
  }

  bool on_key(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view key = Whole(s);
    int found = -1;
    if (where_ == Where::Item) {
      found = Pick(key, {"eventId", "status", "code", "message"}, itemSeen_);
      itemKey_ = found;
    } else if (where_ == Where::Data) {
      found =
          Pick(key, {"accepted", "duplicates", "quarantined", "rejected", "results"}, dataSeen_);
      dataKey_ = found;
    } else if (where_ == Where::Root) {
      found = Pick(key, {"success", "message", "data", "errors"}, rootSeen_);
      rootKey_ = found;
    }
    part_.clear();
    return found >= 0 || Stop(ec);
  }

  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    const std::string_view text = Whole(s);
    bool ok = true;
    if (where_ == Where::Item) {
      UsageEventResult& item = out_.Results.back();
      switch (itemKey_) {
        case 0:
          item.EventId.assign(text);
          break;
        case 1:
          item.Status.assign(text);
          break;
        case 2:
          item.Code.emplace(text);
          break;
        default:
          item.Message.emplace(text);
          break;
      }
    } else {
      ok = where_ == Where::Errors || (where_ == Where::Root && rootKey_ == kMessage);
    }
    part_.clear();
    return ok || Stop(ec);
  }

  bool on_int64(std::int64_t value, bj::string_view, bj::error_code& ec) {
    part_.clear();
    if (where_ != Where::Data || dataKey_ > 3 || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
      return Stop(ec);
    std::int32_t* const counts[] = {&out_.Accepted, &out_.Duplicates, &out_.Quarantined,
                                    &out_.Rejected};
    *counts[dataKey_] = static_cast<std::int32_t>(value);
    return true;
  }
  bool on_uint64(std::uint64_t, bj::string_view, bj::error_code& ec) { return Stop(ec); }
  bool on_double(double, bj::string_view, bj::error_code& ec) { return Stop(ec); }

  bool on_bool(bool, bj::error_code& ec) {
    return (where_ == Where::Root && rootKey_ == kSuccess) || Stop(ec);
  }
  bool on_null(bj::error_code& ec) {
    // A verdict's null reads as its absence: "" for the id and status, none for the others.
    if (where_ == Where::Item) return true;
    return (where_ == Where::Root && (rootKey_ == kMessage || rootKey_ == kErrors)) || Stop(ec);
  }

 private:
  enum class Where { Start, Root, Data, Results, Item, Errors, Done };
  enum : int { kSuccess = 0, kMessage = 1, kData = 2, kErrors = 3, kResults = 4 };
  static constexpr unsigned kDataBit = 1u << kData;

  // The index of `key` among `names`, when it has not been seen in this object yet.
  static int Pick(std::string_view key, std::initializer_list<std::string_view> names,
                  unsigned& seen) {
    int index = 0;
    for (const std::string_view name : names) {
      if (name == key) {
        const unsigned bit = 1u << index;
        if (seen & bit) return -1;
        seen |= bit;
        return index;
      }
      ++index;
    }
    return -1;
  }

  RecordVerdicts& out_;
  Where where_ = Where::Start;
  int rootKey_ = -1, dataKey_ = -1, itemKey_ = -1;
  unsigned rootSeen_ = 0, dataSeen_ = 0, itemSeen_ = 0;
};

// The objects an answer opens, less the root and its data: one per verdict in the usual shape.
std::size_t ObjectsIn(std::string_view text) {
  std::size_t count = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data();; ++count) {
    const void* found = std::memchr(at, '{', static_cast<std::size_t>(end - at));
    if (!found) return count > 2 ? count - 2 : 0;
    at = static_cast<const char*>(found) + 1;
  }
}

}  // namespace

std::optional<RecordVerdicts> FastReadVerdicts(std::string_view text) {
  try {
    std::optional<RecordVerdicts> out(std::in_place);
    // Room for one verdict per object opened but the answer's own two, made once (growth moved
    // the verdicts read so far several times over); bounded so that a text of braces reserves
    // little.
    out->Results.reserve(std::min(ObjectsIn(text), text.size() / 32));
    bj::basic_parser<VerdictsScan> parser(detail::SaxParseOptions(JsonParseOptions{}), *out);
    if (!detail::FeedJson(parser, text, JsonParseOptions{}) || !parser.handler().Complete())
      return std::nullopt;
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quenvira
