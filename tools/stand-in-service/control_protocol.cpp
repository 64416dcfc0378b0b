#include "control_protocol.h"

#include <cstdio>
#include <stdexcept>

#include "json_lite.h"

namespace quenvira::standin::control {
namespace {

using detail::JsonValue;
using detail::ObjectWriter;

JsonValue Parse(std::string_view json) {
  auto value = detail::ParseJson(json);
  if (!value || !value->IsObject()) throw std::runtime_error("control: not a JSON object");
  return *std::move(value);
}

bool BoolOf(const JsonValue& object, std::string_view name, bool fallback) {
  const JsonValue* v = object.Find(name);
  return v != nullptr && v->Type == JsonValue::Kind::Bool ? v->Boolean : fallback;
}

std::string WalletObject(const WalletConfig& w) {
  return ObjectWriter()
      .String("licenseKey", w.LicenseKey)
      .String("balance", w.Balance)
      .String("meteringMode", w.MeteringMode)
      .String("licenseId", w.LicenseId)
      .OptionalString("lowBalanceThreshold", w.LowBalanceThreshold)
      .OptionalString("balanceUnitLabel", w.BalanceUnitLabel)
      .OptionalString("planName", w.PlanName)
      .OptionalString("allowanceAmount", w.AllowanceAmount)
      .OptionalString("allowancePeriod", w.AllowancePeriod)
      .OptionalString("allowanceUsed", w.AllowanceUsed)
      .OptionalString("allowanceRemaining", w.AllowanceRemaining)
      .OptionalString("periodStart", w.PeriodStart)
      .OptionalString("nextRenewalAt", w.NextRenewalAt)
      .Finish();
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

double DoubleOf(const JsonValue& object, std::string_view name, double fallback) {
  const JsonValue* v = object.Find(name);
  return v != nullptr && v->IsNumber() ? std::stod(v->Text) : fallback;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error("control: bad hex digit");
}

}  // namespace

std::string HeadersToJson(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string items = "[";
  for (const auto& [name, value] : headers) {
    if (items.size() > 1) items += ',';
    items += ObjectWriter().String("name", name).String("valueHex", Hex(value)).Finish();
  }
  return items + "]";
}

std::vector<std::pair<std::string, std::string>> HeadersFromJson(
    const standin::detail::JsonValue& items) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!items.IsArray()) return headers;
  for (const auto& header : items.Items)
    headers.emplace_back(header.StringOf("name").value_or(""),
                         Unhex(header.StringOf("valueHex").value_or("")));
  return headers;
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("control: odd hex length");
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2)
    out.push_back(static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
  return out;
}

std::string OptionsToJson(const StandInOptions& options) {
  std::string wallets = "[";
  for (const auto& wallet : options.Wallets) {
    if (wallets.size() > 1) wallets += ',';
    wallets += WalletObject(wallet);
  }
  wallets += ']';
  ObjectWriter prices;
  for (const auto& [feature, price] : options.Prices)
    prices.String(feature, price);
  return ObjectWriter()
      .Integer("port", options.Port)
      .Bool("https", options.Https)
      .Raw("wallets", wallets)
      .Raw("prices", prices.Finish())
      .String("apiKey", options.ApiKey)
      .Bool("recordRequests", options.RecordRequests)
      .Finish();
}

StandInOptions OptionsFromJson(std::string_view json) {
  const JsonValue document = Parse(json);
  StandInOptions options = ParseConfig(json);
  options.Port = static_cast<int>(document.IntegerOf("port").value_or(0));
  options.Https = BoolOf(document, "https", false);
  options.RecordRequests = BoolOf(document, "recordRequests", true);
  return options;
}

std::string WalletToJson(const WalletConfig& wallet) {
  return WalletObject(wallet);
}

WalletConfig WalletFromJson(std::string_view json) {
  auto options = ParseConfig("{\"wallets\":[" + std::string(json) + "]}");
  if (options.Wallets.size() != 1) throw std::runtime_error("control: one wallet expected");
  return options.Wallets.front();
}

std::string AnswerToJson(const std::string& path, const ScriptedAnswer& answer) {
  return ObjectWriter()
      .String("path", path)
      .Integer("status", answer.Status)
      .String("bodyHex", Hex(answer.Body))
      .String("contentType", answer.ContentType)
      .Integer("delayMs", answer.Delay.count())
      .Bool("applyToState", answer.ApplyToState)
      .Bool("dropConnection", answer.DropConnection)
      .Bool("cutMidBody", answer.CutMidBody)
      .Raw("headers", HeadersToJson(answer.Headers))
      .String("bodyBytes", std::to_string(answer.BodyBytes))
      .Bool("endlessBody", answer.EndlessBody)
      .Integer("chunkPauseMs", answer.ChunkPause.count())
      .Finish();
}

std::pair<std::string, ScriptedAnswer> AnswerFromJson(std::string_view json) {
  const JsonValue document = Parse(json);
  ScriptedAnswer answer;
  answer.Status = static_cast<int>(document.IntegerOf("status").value_or(0));
  answer.Body = Unhex(document.StringOf("bodyHex").value_or(""));
  answer.ContentType = document.StringOf("contentType").value_or(answer.ContentType);
  answer.Delay = std::chrono::milliseconds(document.IntegerOf("delayMs").value_or(0));
  answer.ApplyToState = BoolOf(document, "applyToState", false);
  answer.DropConnection = BoolOf(document, "dropConnection", false);
  answer.CutMidBody = BoolOf(document, "cutMidBody", false);
  if (const JsonValue* headers = document.Find("headers"))
    answer.Headers = HeadersFromJson(*headers);
  answer.BodyBytes = std::stoull(document.StringOf("bodyBytes").value_or("0"));
  answer.EndlessBody = BoolOf(document, "endlessBody", false);
  answer.ChunkPause = std::chrono::milliseconds(document.IntegerOf("chunkPauseMs").value_or(0));
  return {document.StringOf("path").value_or(""), std::move(answer)};
}

std::string FaultModeToJson(const std::optional<FaultMode>& mode) {
  if (!mode) return ObjectWriter().Bool("off", true).Finish();
  return ObjectWriter()
      .Bool("off", false)
      .String("seed", std::to_string(mode->Seed))
      .Raw("dropAfterCommit", Number(mode->DropAfterCommit))
      .Raw("delayPastTimeout", Number(mode->DelayPastTimeout))
      .Integer("delayMs", mode->Delay.count())
      .Raw("unavailable", Number(mode->Unavailable))
      .Raw("rateLimited", Number(mode->RateLimited))
      .Raw("cutMidBody", Number(mode->CutMidBody))
      .Finish();
}

std::optional<FaultMode> FaultModeFromJson(std::string_view json) {
  const JsonValue document = Parse(json);
  if (BoolOf(document, "off", true)) return std::nullopt;
  FaultMode mode;
  mode.Seed = std::stoull(document.StringOf("seed").value_or("1"));
  mode.DropAfterCommit = DoubleOf(document, "dropAfterCommit", mode.DropAfterCommit);
  mode.DelayPastTimeout = DoubleOf(document, "delayPastTimeout", mode.DelayPastTimeout);
  mode.Delay =
      std::chrono::milliseconds(document.IntegerOf("delayMs").value_or(mode.Delay.count()));
  mode.Unavailable = DoubleOf(document, "unavailable", mode.Unavailable);
  mode.RateLimited = DoubleOf(document, "rateLimited", mode.RateLimited);
  mode.CutMidBody = DoubleOf(document, "cutMidBody", mode.CutMidBody);
  return mode;
}

std::string FaultCountsToJson(const FaultCounts& counts) {
  return ObjectWriter()
      .Integer("requests", counts.Requests)
      .Integer("dropped", counts.Dropped)
      .Integer("delayed", counts.Delayed)
      .Integer("unavailable", counts.Unavailable)
      .Integer("rateLimited", counts.RateLimited)
      .Integer("cut", counts.Cut)
      .Integer("clean", counts.Clean)
      .Finish();
}

FaultCounts FaultCountsFromJson(std::string_view json) {
  const JsonValue document = Parse(json);
  FaultCounts counts;
  counts.Requests = document.IntegerOf("requests").value_or(0);
  counts.Dropped = document.IntegerOf("dropped").value_or(0);
  counts.Delayed = document.IntegerOf("delayed").value_or(0);
  counts.Unavailable = document.IntegerOf("unavailable").value_or(0);
  counts.RateLimited = document.IntegerOf("rateLimited").value_or(0);
  counts.Cut = document.IntegerOf("cut").value_or(0);
  counts.Clean = document.IntegerOf("clean").value_or(0);
  return counts;
}

std::string RequestsToJson(const std::vector<ReceivedRequest>& requests) {
  std::string items = "[";
  for (const auto& request : requests) {
    const std::string headers = HeadersToJson(request.Headers);
    if (items.size() > 1) items += ',';
    items += ObjectWriter()
                 .String("method", request.Method)
                 .String("path", request.Path)
                 .String("query", request.Query)
                 .Raw("headers", headers)
                 .String("bodyHex", Hex(request.Body))
                 .Integer("remotePort", request.RemotePort)
                 .Finish();
  }
  items += ']';
  return ObjectWriter().Raw("requests", items).Finish();
}

std::vector<ReceivedRequest> RequestsFromJson(std::string_view json) {
  const JsonValue document = Parse(json);
  const JsonValue* items = document.Find("requests");
  if (items == nullptr || !items->IsArray()) throw std::runtime_error("control: no requests");
  std::vector<ReceivedRequest> requests;
  for (const auto& item : items->Items) {
    ReceivedRequest request;
    request.Method = item.StringOf("method").value_or("");
    request.Path = item.StringOf("path").value_or("");
    request.Query = item.StringOf("query").value_or("");
    if (const JsonValue* headers = item.Find("headers"))
      request.Headers = HeadersFromJson(*headers);
    request.Body = Unhex(item.StringOf("bodyHex").value_or(""));
    request.RemotePort = static_cast<int>(item.IntegerOf("remotePort").value_or(0));
    requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace quenvira::standin::control
