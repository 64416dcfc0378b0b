#include "ledger.h"

#include <cstdio>
#include <random>
#include <stdexcept>

#include "json_lite.h"

namespace quenvira::standin::detail {
namespace {

constexpr std::string_view kMissingLicense = "A license key is required (X-License-Key).";

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

Amount ParseAmountOrThrow(const std::string& text, const char* what) {
  auto amount = Amount::Parse(text);
  if (!amount)
    throw std::runtime_error(std::string("not a plain decimal amount for ") + what + ": " + text);
  return *amount;
}

std::string RandomGuid() {
  std::random_device device;
  std::mt19937_64 engine(device());
  const std::uint64_t hi = engine();
  const std::uint64_t lo = engine();
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08x-%04x-4%03x-%04x-%012llx",
                static_cast<unsigned>(hi >> 32), static_cast<unsigned>((hi >> 16) & 0xFFFF),
                static_cast<unsigned>(hi & 0x0FFF), static_cast<unsigned>(0x8000 | (lo >> 50)),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return buffer;
}

std::string Envelope(bool success, const std::optional<std::string>& message,
                     std::string_view data) {
  return ObjectWriter()
      .Bool("success", success)
      .OptionalString("message", message)
      .Raw("data", data)
      .Raw("errors", "[]")
      .Finish();
}

std::string OptionalAmount(const std::optional<std::string>& text) {
  return text ? *text : std::string("null");
}

}  // namespace

Answer Ledger::Error(int status, std::string_view code, std::string_view message) {
  return {status, ObjectWriter()
                      .Bool("success", false)
                      .String("message", message)
                      .String("errorCode", code)
                      .Null("data")
                      .Raw("errors", "[" + JsonQuote(message) + "]")
                      .Finish()};
}

void Ledger::AddWallet(const WalletConfig& config) {
  if (IsBlank(config.LicenseKey)) throw std::runtime_error("a wallet needs a license key");
  Wallet wallet;
  wallet.Config = config;
  wallet.Current = ParseAmountOrThrow(config.Balance, "balance");
  // Written back in JSON, so held in plain notation (".5" becomes "0.5", the scale kept).
  WalletConfig& c = wallet.Config;
  for (auto* amount :
       {&c.LowBalanceThreshold, &c.AllowanceAmount, &c.AllowanceUsed, &c.AllowanceRemaining})
    if (*amount) *amount = ParseAmountOrThrow(**amount, "wallet amount").ToString();
  if (!c.AllowanceRemaining && c.AllowanceAmount && c.AllowanceUsed)
    if (auto rest = Subtract(*Amount::Parse(*c.AllowanceAmount), *Amount::Parse(*c.AllowanceUsed)))
      c.AllowanceRemaining = rest->ToString();
  for (const auto* time : {&config.PeriodStart, &config.NextRenewalAt})
    if (*time && !ParseIsoTime(**time)) throw std::runtime_error("not an ISO 8601 time: " + **time);
  if (wallet.Config.LicenseId.empty()) wallet.Config.LicenseId = RandomGuid();
  std::lock_guard lock(mutex_);
  wallets_[config.LicenseKey] = std::move(wallet);
}

void Ledger::SetPrice(const std::string& feature, const std::string& price) {
  const Amount amount = ParseAmountOrThrow(price, "price");
  std::lock_guard lock(mutex_);
  prices_[feature] = amount;
}

std::optional<std::string> Ledger::Balance(const std::string& license_key) const {
  std::lock_guard lock(mutex_);
  auto it = wallets_.find(license_key);
  if (it == wallets_.end()) return std::nullopt;
  return it->second.Current.ToString();
}

void Ledger::Add(Counts& sum, const Counts& one) {
  // Saturate rather than overflow on absurd inputs.
  auto add = [](std::int64_t& a, std::int64_t b) {
    if (__builtin_add_overflow(a, b, &a)) a = INT64_MAX;
  };
  add(sum.EventCount, one.EventCount);
  add(sum.InputTokens, one.InputTokens);
  add(sum.OutputTokens, one.OutputTokens);
  add(sum.CachedInputTokens, one.CachedInputTokens);
  add(sum.CacheWriteTokens, one.CacheWriteTokens);
  add(sum.ReasoningTokens, one.ReasoningTokens);
  add(sum.Quantity, one.Quantity);
}

Answer Ledger::RecordEvents(const std::string& license_key, std::string_view body) {
  if (IsBlank(license_key)) return Error(401, "InvalidLicense", kMissingLicense);
  auto document = ParseJson(body);
  const JsonValue* events = document && document->IsObject() ? document->Find("events") : nullptr;
  if (events == nullptr || !events->IsArray())
    return Error(400, "InvalidRequest", "The body must be an object with an \"events\" array.");

  int accepted = 0, duplicates = 0, rejected = 0;
  std::string results = "[";
  auto verdict = [&](const std::string& id, std::string_view status,
                     const std::optional<std::string>& code,
                     const std::optional<std::string>& message) {
    if (results.size() > 1) results += ',';
    results += ObjectWriter()
                   .String("eventId", id)
                   .String("status", status)
                   .OptionalString("code", code)
                   .OptionalString("message", message)
                   .Finish();
  };

  const Ticks now = NowTicks();
  std::lock_guard lock(mutex_);
  Account& account = accounts_[license_key];
  for (const JsonValue& item : events->Items) {
    const std::string id = item.IsObject() ? item.StringOf("eventId").value_or("") : "";
    if (IsBlank(id)) {
      ++rejected;
      verdict(id, "rejected", "MissingEventId", "An event id is required.");
      continue;
    }
    Event event;
    event.Id = id;
    event.ReceivedAt = now;
    event.Values.EventCount = 1;
    bool valid = true;
    auto count = [&](std::string_view name, std::int64_t& out) {
      const JsonValue* v = item.Find(name);
      if (v == nullptr || v->IsNull()) return;
      auto n = item.IntegerOf(name);
      if (!n || *n < 0)
        valid = false;
      else
        out = *n;
    };
    count("inputTokens", event.Values.InputTokens);
    count("outputTokens", event.Values.OutputTokens);
    count("cachedInputTokens", event.Values.CachedInputTokens);
    count("cacheWriteTokens", event.Values.CacheWriteTokens);
    count("reasoningTokens", event.Values.ReasoningTokens);
    count("quantity", event.Values.Quantity);
    const std::string meter = item.StringOf("meter").value_or("");
    event.Meter = IsBlank(meter) ? "llm" : meter;
    event.Model = item.StringOf("model").value_or("");
    if (const JsonValue* at = item.Find("occurredAt"); at != nullptr && !at->IsNull()) {
      event.OccurredAt = at->IsString() ? ParseIsoTime(at->Text) : std::nullopt;
      if (!event.OccurredAt) valid = false;
    }
    if (!valid) {
      ++rejected;
      verdict(id, "rejected", "InvalidEvent",
              "Counts must be whole numbers of zero or more and occurredAt an ISO 8601 time.");
      continue;
    }
    if (!account.EventIds.insert(id).second) {
      ++duplicates;
      verdict(id, "duplicate", "DuplicateEvent", "This event id was already counted.");
      continue;
    }
    ++accepted;
    account.Events.push_back(std::move(event));
    verdict(id, "accepted", std::nullopt, std::nullopt);
  }
  results += ']';
  const std::string data = ObjectWriter()
                               .Integer("accepted", accepted)
                               .Integer("duplicates", duplicates)
                               .Integer("quarantined", 0)
                               .Integer("rejected", rejected)
                               .Raw("results", results)
                               .Finish();
  return {200, Envelope(true, std::nullopt, data)};
}

std::string Ledger::TotalsJson(const std::optional<std::string>& meter,
                               const std::optional<std::string>& model, const Counts& c) {
  return ObjectWriter()
      .OptionalString("meter", meter)
      .OptionalString("model", model)
      .Integer("eventCount", c.EventCount)
      .Integer("inputTokens", c.InputTokens)
      .Integer("outputTokens", c.OutputTokens)
      .Integer("cachedInputTokens", c.CachedInputTokens)
      .Integer("cacheWriteTokens", c.CacheWriteTokens)
      .Integer("reasoningTokens", c.ReasoningTokens)
      .Integer("quantity", c.Quantity)
      .Finish();
}

Answer Ledger::Usage(const std::string& license_key, const std::optional<std::string>& from,
                     const std::optional<std::string>& to) const {
  if (IsBlank(license_key)) return Error(401, "InvalidLicense", kMissingLicense);
  Ticks begin = 0;
  Ticks end = NowTicks();
  if (from) {
    auto t = ParseIsoTime(*from);
    if (!t) return Error(400, "InvalidRequest", "\"from\" is not an ISO 8601 time.");
    begin = *t;
  }
  if (to) {
    auto t = ParseIsoTime(*to);
    if (!t) return Error(400, "InvalidRequest", "\"to\" is not an ISO 8601 time.");
    end = *t;
  }

  struct Group {
    std::optional<std::string> Meter;
    Counts Values;
  };
  Counts total;
  std::map<std::string, Group> by_model;
  std::optional<Ticks> last;
  {
    std::lock_guard lock(mutex_);
    if (auto it = accounts_.find(license_key); it != accounts_.end()) {
      for (const Event& e : it->second.Events) {
        const Ticks at = e.OccurredAt.value_or(e.ReceivedAt);
        if (at < begin || at > end) continue;
        Add(total, e.Values);
        auto [group, fresh] = by_model.try_emplace(e.Model, Group{e.Meter, {}});
        // A model counted on several meters has no single meter.
        if (!fresh && group->second.Meter != e.Meter) group->second.Meter.reset();
        Add(group->second.Values, e.Values);
        if (!last || e.ReceivedAt > *last) last = e.ReceivedAt;
      }
    }
  }
  std::string models = "[";
  for (const auto& [model, group] : by_model) {
    if (models.size() > 1) models += ',';
    models += TotalsJson(group.Meter, model, group.Values);
  }
  models += ']';
  const std::string data =
      ObjectWriter()
          .String("from", FormatIsoTime(begin))
          .String("to", FormatIsoTime(end))
          .Raw("total", TotalsJson(std::nullopt, std::nullopt, total))
          .Raw("byModel", models)
          .OptionalString("lastEventAt",
                          last ? std::optional<std::string>(FormatIsoTime(*last)) : std::nullopt)
          .Bool("appReportingAllowed", true)
          .Finish();
  return {200, Envelope(true, std::nullopt, data)};
}

std::string Ledger::ConsumeData(bool success, const std::optional<std::string>& message,
                                const std::optional<std::string>& code, const Amount& balance,
                                const std::string& mode, const Amount& cost, bool replay) {
  return ObjectWriter()
      .Bool("success", success)
      .OptionalString("message", message)
      .OptionalString("errorCode", code)
      .Raw("balance", balance.ToString())
      .String("meteringMode", mode)
      .Raw("costApplied", cost.ToString())
      .Bool("idempotentReplay", replay)
      .Finish();
}

Answer Ledger::Consume(std::string_view body) {
  auto document = ParseJson(body);
  if (!document || !document->IsObject())
    return Error(400, "InvalidRequest", "The body must be a JSON object.");
  const std::string license_key = document->StringOf("licenseKey").value_or("");
  const std::string feature = document->StringOf("featureName").value_or("");
  const std::string operation = document->StringOf("idempotencyKey").value_or("");
  const std::optional<std::int64_t> quantity = document->IntegerOf("quantity");
  if (IsBlank(license_key)) return Error(400, "InvalidLicense", "A license key is required.");
  if (IsBlank(feature)) return Error(400, "InvalidRequest", "A feature name is required.");
  if (!quantity || *quantity <= 0)
    return Error(400, "InvalidRequest", "Quantity must be a whole number greater than zero.");
  if (IsBlank(operation))
    return Error(400, "MissingOperationId", "An idempotency key is required.");

  std::lock_guard lock(mutex_);
  auto wallet_it = wallets_.find(license_key);
  if (wallet_it == wallets_.end())
    return Error(404, "WalletNotFound", "This license has no meter wallet.");
  Wallet& wallet = wallet_it->second;
  const std::string& mode = wallet.Config.MeteringMode;

  if (auto done = wallet.Operations.find(operation); done != wallet.Operations.end()) {
    const Outcome& first = done->second;
    if (first.Feature != feature || first.Quantity != *quantity)
      return Error(409, "IdempotencyConflict",
                   "This idempotency key was already used for a different request.");
    return {200, Envelope(true, std::nullopt,
                          ConsumeData(true, std::nullopt, std::nullopt, first.BalanceAfter, mode,
                                      first.Cost, true))};
  }

  auto price = prices_.find(feature);
  if (price == prices_.end())
    return Error(422, "PricingNotConfigured", "This feature has no price configured.");
  const auto cost = price->second.Times(*quantity);
  const auto after = cost ? Subtract(wallet.Current, *cost) : std::nullopt;
  if (!cost || !after) return Error(400, "InvalidRequest", "The cost is out of range.");
  if (after->Units < 0) {
    // Nothing is committed, so the same key may be used again once the balance allows it.
    const std::string message = "The balance is not enough for this operation.";
    const Amount no_cost{0, cost->Scale};
    return {402, Envelope(false, message,
                          ConsumeData(false, message, std::string("InsufficientBalance"),
                                      wallet.Current, mode, no_cost, false))};
  }
  wallet.Current = *after;
  wallet.Operations[operation] = Outcome{feature, *quantity, *after, *cost};
  return {200, Envelope(true, std::nullopt,
                        ConsumeData(true, std::nullopt, std::nullopt, *after, mode, *cost, false))};
}

std::size_t Ledger::OperationCount(const std::string& license_key) const {
  std::lock_guard lock(mutex_);
  auto it = wallets_.find(license_key);
  return it == wallets_.end() ? 0 : it->second.Operations.size();
}

Answer Ledger::GetBalance(const std::string& license_key) const {
  if (IsBlank(license_key)) return Error(401, "InvalidLicense", kMissingLicense);
  std::lock_guard lock(mutex_);
  auto it = wallets_.find(license_key);
  if (it == wallets_.end())
    return Error(404, "WalletNotFound", "This license has no meter wallet.");
  const WalletConfig& c = it->second.Config;
  const std::string data = ObjectWriter()
                               .String("licenseId", c.LicenseId)
                               .String("licenseKey", c.LicenseKey)
                               .String("meteringMode", c.MeteringMode)
                               .Raw("balance", it->second.Current.ToString())
                               .Raw("lowBalanceThreshold", OptionalAmount(c.LowBalanceThreshold))
                               .OptionalString("balanceUnitLabel", c.BalanceUnitLabel)
                               .OptionalString("planName", c.PlanName)
                               .Raw("allowanceAmount", OptionalAmount(c.AllowanceAmount))
                               .OptionalString("allowancePeriod", c.AllowancePeriod)
                               .Raw("allowanceUsed", OptionalAmount(c.AllowanceUsed))
                               .Raw("allowanceRemaining", OptionalAmount(c.AllowanceRemaining))
                               .OptionalString("periodStart", c.PeriodStart)
                               .OptionalString("nextRenewalAt", c.NextRenewalAt)
                               .Finish();
  return {200, Envelope(true, std::nullopt, data)};
}

std::vector<std::string> Ledger::CountedEventIds(const std::string& license_key) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  const auto account = accounts_.find(license_key);
  if (account == accounts_.end()) return ids;
  for (const Event& event : account->second.Events)
    ids.push_back(event.Id);
  return ids;
}

}  // namespace quenvira::standin::detail
