#include "hand_written_client.h"

#include <strings.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace bench {
namespace {

using namespace simdjson;

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

curl_slist* HeaderList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    if (strncasecmp(line.c_str(), "Host:", 5) == 0 ||
        strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
      continue;
    list = curl_slist_append(list, line.c_str());
  }
  return curl_slist_append(list, "Expect:");
}

CURL* Handle(const std::string& url, curl_slist* headers, std::string* answer) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, answer);
  return easy;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r')))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r')))
    s.remove_suffix(1);
  return s;
}

// A JSON string in plain ASCII: what is not is written as \u escapes.
void PutString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const auto u = [&](unsigned c) {
    char e[6] = {'\\', 'u', kHex[c >> 12], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15]};
    out.append(e, 6);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x80) {
      u(c);
    } else {
      // simdjson has checked the UTF-8 already.
      unsigned cp = 0;
      int more = 0;
      if (c >= 0xf0)
        cp = c & 7, more = 3;
      else if (c >= 0xe0)
        cp = c & 15, more = 2;
      else
        cp = c & 31, more = 1;
      for (int k = 0; k < more; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[++i]) & 63);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        u(0xd800 + (cp >> 10));
        u(0xdc00 + (cp & 0x3ff));
      } else {
        u(cp);
      }
    }
  }
  out += '"';
}

void PutInt(std::string& out, long long v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// "2026-12-01T00:00:00Z" as the library writes dates: seven fraction digits.
void PutDate(std::string& out, std::string_view date) {
  out += '"';
  if (date.size() == 20 && date.back() == 'Z') {
    out.append(date.substr(0, 19));
    out += ".0000000Z";
  } else {
    out.append(date);
  }
  out += '"';
}

std::string_view NumberText(ondemand::value value) {
  return Trim(value.raw_json_token());
}

}  // namespace

HandWrittenClient::HandWrittenClient(const std::string& balanceUrl,
                                     const std::vector<std::string>& balanceHeaders,
                                     const std::string& eventsUrl,
                                     const std::vector<std::string>& eventsHeaders) {
  balanceHeaders_ = HeaderList(balanceHeaders);
  eventsHeaders_ = HeaderList(eventsHeaders);
  balance_ = Handle(balanceUrl, balanceHeaders_, &answer_);
  events_ = Handle(eventsUrl, eventsHeaders_, &answer_);
}

HandWrittenClient::~HandWrittenClient() {
  curl_easy_cleanup(balance_);
  curl_easy_cleanup(events_);
  curl_slist_free_all(balanceHeaders_);
  curl_slist_free_all(eventsHeaders_);
  if (debit_) curl_easy_cleanup(debit_);
  curl_slist_free_all(debitHeaders_);
}

void HandWrittenClient::Perform(CURL* easy) {
  answer_.clear();
  long status = 0;
  if (curl_easy_perform(easy) != CURLE_OK ||
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
    throw std::runtime_error("hand-written request failed");
  answer_.reserve(answer_.size() + SIMDJSON_PADDING);  // simdjson reads past the end
}

std::string HandWrittenClient::Balance() {
  Perform(balance_);
  ondemand::document doc =
      answerParser_.iterate(answer_.data(), answer_.size(), answer_.capacity());
  ondemand::object data = doc["data"].get_object();
  std::string_view mode, balance, threshold, unit, plan, amount, period, used, remaining, start,
      renewal;
  for (auto field : data) {
    const std::string_view key = field.unescaped_key();
    ondemand::value value = field.value();
    if (key == "meteringMode")
      mode = value.get_string();
    else if (key == "balance")
      balance = NumberText(value);
    else if (key == "lowBalanceThreshold")
      threshold = NumberText(value);
    else if (key == "balanceUnitLabel")
      unit = value.get_string();
    else if (key == "planName")
      plan = value.get_string();
    else if (key == "allowanceAmount")
      amount = NumberText(value);
    else if (key == "allowancePeriod")
      period = value.get_string();
    else if (key == "allowanceUsed")
      used = NumberText(value);
    else if (key == "allowanceRemaining")
      remaining = NumberText(value);
    else if (key == "periodStart")
      start = value.get_string();
    else if (key == "nextRenewalAt")
      renewal = value.get_string();
  }
  const bool low = std::strtod(std::string(balance).c_str(), nullptr) <=
                   std::strtod(std::string(threshold).c_str(), nullptr);
  std::string reply;
  reply.reserve(512);
  reply +=
      R"({"ok":true,"balance":{"success":true,"errorCode":null,"message":null,"meteringMode":)";
  PutString(reply, mode);
  reply += R"(,"balance":)";
  reply += balance;
  reply += R"(,"lowBalanceThreshold":)";
  reply += threshold;
  reply += R"(,"unitLabel":)";
  PutString(reply, unit);
  reply += R"(,"planName":)";
  PutString(reply, plan);
  reply += R"(,"allowanceAmount":)";
  reply += amount;
  reply += R"(,"allowancePeriod":)";
  PutString(reply, period);
  reply += R"(,"allowanceUsed":)";
  reply += used;
  reply += R"(,"allowanceRemaining":)";
  reply += remaining;
  reply += R"(,"periodStart":)";
  PutDate(reply, start);
  reply += R"(,"nextRenewalAt":)";
  PutDate(reply, renewal);
  reply += R"(,"isLowBalance":)";
  reply += low ? "true" : "false";
  reply += "}}";
  return reply;
}

void HandWrittenClient::SetDebit(const std::string& url, const std::vector<std::string>& headers,
                                 std::string licenseKey, std::string hardwareId) {
  debitHeaders_ = HeaderList(headers);
  debit_ = Handle(url, debitHeaders_, &answer_);
  licenseKey_ = std::move(licenseKey);
  hardwareId_ = std::move(hardwareId);
}

std::string HandWrittenClient::Debit(std::string_view feature, std::string_view operationId,
                                     int quantity) {
  std::string& body = debitBody_;
  body.clear();
  body += R"({"licenseKey":)";
  PutString(body, licenseKey_);
  body += R"(,"featureName":)";
  PutString(body, feature);
  body += R"(,"idempotencyKey":)";
  PutString(body, Trim(operationId));
  body += R"(,"quantity":)";
  PutInt(body, quantity);
  body += R"(,"hardwareId":)";
  PutString(body, hardwareId_);
  body += R"(,"activationId":null})";
  curl_easy_setopt(debit_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(debit_, CURLOPT_POSTFIELDS, body.data());
  Perform(debit_);

  ondemand::document doc =
      answerParser_.iterate(answer_.data(), answer_.size(), answer_.capacity());
  bool success = false, replay = false;
  std::string_view balance = "0", cost = "0", mode, code, message;
  bool hasCode = false, hasMessage = false;
  for (auto field : doc["data"].get_object()) {
    const std::string_view key = field.unescaped_key();
    ondemand::value value = field.value();
    if (key == "success") {
      success = value.get_bool();
    } else if (key == "balance") {
      balance = NumberText(value);
    } else if (key == "costApplied") {
      cost = NumberText(value);
    } else if (key == "idempotentReplay") {
      replay = value.get_bool();
    } else if (key == "meteringMode") {
      if (!value.is_null()) mode = value.get_string();
    } else if (key == "errorCode") {
      if ((hasCode = !value.is_null())) code = value.get_string();
    } else if (key == "message") {
      if ((hasMessage = !value.is_null())) message = value.get_string();
    }
  }
  std::string reply;
  reply.reserve(256);
  reply += R"({"ok":true,"result":{"success":)";
  reply += success ? "true" : "false";
  reply += R"(,"errorCode":)";
  hasCode ? PutString(reply, code) : void(reply += "null");
  reply += R"(,"message":)";
  hasMessage ? PutString(reply, message) : void(reply += "null");
  reply += R"(,"balance":)";
  reply += balance;
  reply += R"(,"meteringMode":)";
  PutString(reply, mode);
  reply += R"(,"costApplied":)";
  reply += cost;
  reply += R"(,"idempotentReplay":)";
  reply += replay ? "true" : "false";
  reply += R"(,"isInsufficientBalance":)";
  reply += hasCode && strcasecmp(std::string(code).c_str(), "InsufficientBalance") == 0 ? "true"
                                                                                        : "false";
  reply += "}}";
  return reply;
}

void HandWrittenClient::ReadVerdicts(std::string& reply, int counts[4], bool& first) {
  ondemand::document doc =
      answerParser_.iterate(answer_.data(), answer_.size(), answer_.capacity());
  for (auto item : doc["data"]["results"].get_array()) {
    std::string_view id, status;
    bool hasCode = false, hasMessage = false;
    std::string_view code, message;
    for (auto field : item.get_object()) {
      const std::string_view key = field.unescaped_key();
      ondemand::value value = field.value();
      if (key == "eventId") {
        id = value.get_string();
      } else if (key == "status") {
        status = value.get_string();
      } else if (key == "code") {
        hasCode = !value.is_null();
        if (hasCode) code = value.get_string();
      } else if (key == "message") {
        hasMessage = !value.is_null();
        if (hasMessage) message = value.get_string();
      }
    }
    if (status == "accepted")
      ++counts[0];
    else if (status == "duplicate")
      ++counts[1];
    else if (status == "quarantined")
      ++counts[2];
    else if (status == "rejected")
      ++counts[3];
    if (!first) reply += ',';
    first = false;
    reply += R"({"eventId":)";
    PutString(reply, id);
    reply += R"(,"status":)";
    PutString(reply, status);
    reply += R"(,"code":)";
    hasCode ? PutString(reply, code) : void(reply += "null");
    reply += R"(,"message":)";
    hasMessage ? PutString(reply, message) : void(reply += "null");
    reply += '}';
  }
}

std::string HandWrittenClient::Report(std::string_view text) {
  // The caller's text has no room after its end for simdjson: it is copied once.
  const padded_string padded(text);
  ondemand::document doc = parser_.iterate(padded);
  ondemand::array list;
  if (doc.type() == ondemand::json_type::array)
    list = doc.get_array();
  else
    list = doc["events"].get_array();
  parsed_.clear();
  for (auto element : list) {
    ondemand::object object = element.get_object();  // throws on anything else
    Event event;
    event.Meter = "llm";
    for (auto field : object) {
      const std::string_view key = field.unescaped_key();
      ondemand::value value = field.value();
      const auto count = [&](int at) {
        if (value.type() == ondemand::json_type::number) event.Counts[at] = value.get_int64();
      };
      const auto text = [&](std::string_view& to) {
        if (value.type() == ondemand::json_type::string) to = value.get_string();
      };
      if (key == "eventId")
        text(event.EventId);
      else if (key == "meter")
        text(event.Meter);
      else if (key == "model")
        text(event.Model);
      else if (key == "inputTokens")
        count(0);
      else if (key == "outputTokens")
        count(1);
      else if (key == "cachedInputTokens")
        count(2);
      else if (key == "cacheWriteTokens")
        count(3);
      else if (key == "reasoningTokens")
        count(4);
      else if (key == "quantity")
        count(5);
    }
    parsed_.push_back(event);
  }

  static constexpr const char* kCountNames[6] = {
      ",\"inputTokens\":",      ",\"outputTokens\":",    ",\"cachedInputTokens\":",
      ",\"cacheWriteTokens\":", ",\"reasoningTokens\":", ",\"quantity\":"};
  std::string reply;
  reply.reserve(64 + parsed_.size() * 80);
  int counts[4] = {};
  bool first = true;
  std::string results;
  results.reserve(parsed_.size() * 80);
  sent_.clear();
  for (std::size_t start = 0; start < parsed_.size(); start += 100) {
    const std::size_t end = std::min(parsed_.size(), start + 100);
    body_.clear();
    body_ += "{\"events\":[";
    for (std::size_t i = start; i < end; ++i) {
      const Event& e = parsed_[i];
      if (i != start) body_ += ',';
      body_ += "{\"eventId\":";
      PutString(body_, Trim(e.EventId));
      body_ += ",\"meter\":";
      const std::string_view meter = Trim(e.Meter);
      PutString(body_, meter.empty() ? "llm" : meter);
      body_ += ",\"model\":";
      PutString(body_, Trim(e.Model));
      for (int k = 0; k < 6; ++k) {
        body_ += kCountNames[k];
        PutInt(body_, e.Counts[k]);
      }
      body_ += ",\"occurredAt\":null}";
    }
    body_ += "]}";
    if (keepBodies_) sent_.push_back(body_);
    curl_easy_setopt(events_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(events_, CURLOPT_POSTFIELDS, body_.data());
    Perform(events_);
    ReadVerdicts(results, counts, first);
  }
  reply += R"({"ok":true,"result":{"success":true,"errorCode":null,"message":null,"accepted":)";
  PutInt(reply, counts[0]);
  reply += R"(,"duplicates":)";
  PutInt(reply, counts[1]);
  reply += R"(,"quarantined":)";
  PutInt(reply, counts[2]);
  reply += R"(,"rejected":)";
  PutInt(reply, counts[3]);
  reply += R"(,"results":[)";
  reply += results;
  reply += "]}}";
  return reply;
}

}  // namespace bench
