// The streaming answer reader against the DOM reader: for every answer and every variant of it
// (each value replaced, names in another letter case, members repeated), the same record or the
// same refusal.
#include "transport/sdk_json_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "transport/api_envelope.h"
#include "usage/meter_records.h"
#include "usage/usage_records.h"

namespace quenvira {
namespace {

const char* const kReplacements[] = {
    "null",
    "true",
    "false",
    "0",
    "-1",
    "1.5",
    "2147483648",
    "9223372036854775808",
    "1e2",
    "\"\"",
    "\"x\"",
    "[]",
    "[1]",
    "[null]",
    "{}",
    R"({"a":[1,{"b":null}]})",
    R"("2026-12-01T00:00:00Z")",
    R"("6f1c2b1e-8a55-4d4e-9a0f-0c8e5b7d9a11")",
    R"([{"eventId":"q"}])",
};

// The document written back with the value at `target` (a pre-order index) replaced by `raw`, or,
// with `repeat`, the member at `target` repeated with `raw` as its value; `upper` writes every
// name in upper case.
struct Variant {
  int target = -1;
  std::string raw;
  bool repeat = false;
  bool upper = false;
};

void WriteVariant(JsonWriter& w, const JsonValue& v, const Variant& variant, int& index) {
  const int here = index++;
  if (here == variant.target && !variant.repeat) {
    w.Raw(variant.raw);
    return;
  }
  if (v.IsArray()) {
    w.BeginArray();
    for (const auto& item : v.Items())
      WriteVariant(w, item, variant, index);
    w.EndArray();
  } else if (v.IsObject()) {
    w.BeginObject();
    for (const auto& [name, value] : v.Members()) {
      std::string key = name;
      if (variant.upper)
        for (char& c : key)
          c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const int at = index;
      w.Key(key);
      WriteVariant(w, value, variant, index);
      if (variant.repeat && at == variant.target) {
        w.Key(key);
        w.Raw(variant.raw);
      }
    }
    w.EndObject();
  } else {
    w.Value(v);
  }
}

int CountNodes(const JsonValue& v) {
  int n = 1;
  for (const auto& item : v.Items())
    n += CountNodes(item);
  for (const auto& member : v.Members())
    n += CountNodes(member.second);
  return n;
}

template <class T>
std::string ByDom(std::string_view text) {
  try {
    auto value = SdkJson::Deserialize<ApiEnvelope<T>>(text, &SdkJson::CaseInsensitive());
    return value ? SdkJson::Serialize(*value) : "none";
  } catch (const JsonError&) {
    return "none";
  }
}

template <class T>
std::string ByStream(std::string_view text) {
  auto value = SdkJson::TryRead<ApiEnvelope<T>>(text, SdkJson::CaseInsensitive());
  return value ? SdkJson::Serialize(*value) : "none";
}

// The sample itself, in upper case, and every replacement and repetition of each of its values.
std::vector<std::string> VariantsOf(const std::string& sample) {
  const JsonValue root = ParseJson(sample);
  const int nodes = CountNodes(root);
  std::vector<Variant> variants{{}, {-1, "", false, true}};
  for (int target = 0; target < nodes; ++target)
    for (const char* raw : kReplacements) {
      variants.push_back({target, raw, false, false});
      variants.push_back({target, raw, true, false});
    }
  std::vector<std::string> texts;
  for (const auto& variant : variants) {
    JsonWriter w;
    int index = 0;
    WriteVariant(w, root, variant, index);
    texts.push_back(w.Take());
  }
  return texts;
}

template <class T>
void ExpectSameForEveryVariant(const std::string& sample) {
  SCOPED_TRACE(sample);
  ASSERT_NE(ByStream<T>(sample), "none");
  for (const std::string& text : VariantsOf(sample)) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ByStream<T>(text), ByDom<T>(text));
  }
}

const char kReportAnswer[] =
    R"({"success":true,"message":"m","data":{"accepted":1,"duplicates":1,"quarantined":0,)"
    R"("rejected":1,"results":[{"eventId":"a","status":"accepted","code":null,"message":null},)"
    R"({"eventId":"b\u00e9","status":"duplicate","code":"DuplicateEvent","message":"x"},null]},)"
    R"("errors":["e1",null]})";

std::string Text(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "null";
}

// The verdicts as the caller gets them, read as RecordVerdicts or, converted, as RecordPayload.
std::string VerdictsRead(std::string_view text) {
  auto value = SdkJson::TryRead<ApiEnvelope<RecordVerdicts>>(text, SdkJson::CaseInsensitive());
  if (!value) return "none";
  if (!value->Data) return "no data";
  const RecordVerdicts& d = *value->Data;
  std::string out = std::to_string(d.Accepted) + "," + std::to_string(d.Duplicates) + "," +
                    std::to_string(d.Quarantined) + "," + std::to_string(d.Rejected);
  for (const auto& r : d.Results)
    out += "|" + r.EventId + "," + r.Status + "," + Text(r.Code) + "," + Text(r.Message);
  return out;
}

std::string VerdictsConverted(std::string_view text) {
  auto value = SdkJson::TryRead<ApiEnvelope<RecordPayload>>(text, SdkJson::CaseInsensitive());
  if (!value) return "none";
  if (!value->Data) return "no data";
  const RecordPayload& d = *value->Data;
  std::string out = std::to_string(d.Accepted) + "," + std::to_string(d.Duplicates) + "," +
                    std::to_string(d.Quarantined) + "," + std::to_string(d.Rejected);
  for (const auto& r : d.Results)
    out += "|" + r.EventId.value_or("") + "," + r.Status.value_or("") + "," + Text(r.Code) + "," +
           Text(r.Message);
  return out;
}

TEST(StreamingAnswerReader, AgreesWithTheDomReader) {
  ExpectSameForEveryVariant<BalancePayload>(
      R"({"success":true,"message":null,"data":{"licenseId":"6f1c2b1e-8a55-4d4e-9a0f-0c8e5b7d9a11",)"
      R"("licenseKey":"K-1","meteringMode":"Prepaid","balance":1000000.00,)"
      R"("lowBalanceThreshold":10.00,"balanceUnitLabel":"credits","planName":"Pro",)"
      R"("allowanceAmount":500.00,"allowancePeriod":"Monthly","allowanceUsed":12.50,)"
      R"("allowanceRemaining":487.50,"periodStart":"2026-12-01T00:00:00Z",)"
      R"("nextRenewalAt":"2027-01-01T00:00:00.5+02:00"},"errors":[]})");
  ExpectSameForEveryVariant<RecordPayload>(kReportAnswer);
  ExpectSameForEveryVariant<ConsumePayload>(
      R"({"success":true,"message":null,"data":{"success":true,"message":"ok","errorCode":null,)"
      R"("balance":99.5,"meteringMode":"Prepaid","costApplied":0.50,"idempotentReplay":false}})");
  ExpectSameForEveryVariant<UsagePayload>(
      R"({"success":true,"data":{"from":"2026-12-01T00:00:00Z","to":"2026-12-31T00:00:00Z",)"
      R"("total":{"meter":null,"model":null,"eventCount":3,"inputTokens":10,"outputTokens":5,)"
      R"("cachedInputTokens":0,"cacheWriteTokens":0,"reasoningTokens":0,"quantity":0},)"
      R"("byModel":[{"meter":"llm","model":"m","eventCount":3},null],"lastEventAt":null,)"
      R"("appReportingAllowed":true}})");
}

TEST(StreamingAnswerReader, ReadsVerdictsAsTheRecordPayloadGivesThem) {
  ASSERT_EQ(
      VerdictsRead(kReportAnswer),
      "1,1,0,1|a,accepted,null,null|b\xc3\xa9,duplicate,\"DuplicateEvent\",\"x\"|,,null,null");
  for (const std::string& text : VariantsOf(kReportAnswer)) {
    SCOPED_TRACE(text);
    EXPECT_EQ(VerdictsRead(text), VerdictsConverted(text));
  }
}

TEST(StreamingAnswerReader, RefusesWhatTheDomReaderRefuses) {
  const std::string texts[] = {
      "null",
      "[]",
      "5",
      "\"s\"",
      "{",
      R"({"success":true,} )",
      R"({"success":true} x)",
      R"({"data":{"results":[1]}})",
      R"({"data":{"results":{}}})",
      R"({"data":[]})",
      "{\"message\":\"\xff\"}",
      R"({"message":"\ud800"})",
      "{\"a\":" + std::string(70, '[') + std::string(70, ']') + "}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ByStream<RecordPayload>(text), ByDom<RecordPayload>(text));
    EXPECT_EQ(VerdictsRead(text), VerdictsConverted(text));
  }
}

}  // namespace
}  // namespace quenvira
