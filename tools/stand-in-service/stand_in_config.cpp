/*
 * Turns the JSON configuration into StandInOptions. LoadConfigFile reads the file and hands its
 * text to ParseConfig, which walks the wallets and prices and lets ReadWallet fill one entry at a
 * time. Every problem found on the way is thrown as std::runtime_error, so a caller gets either
 * complete options or none. Amounts stay text here and become numbers only when the ledger takes
 * them.
 */
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "json_lite.h"
#include "stand_in_service.h"

namespace quenvira::standin {
namespace {

using detail::JsonValue;

// Amounts may be written as JSON numbers or as texts; both keep their digits.
std::optional<std::string> AmountText(const JsonValue& object, std::string_view name) {
  // A missing member and an explicit null both count as not given.
  const JsonValue* v = object.Find(name);
  if (v == nullptr || v->IsNull()) return std::nullopt;
  if (!v->IsNumber() && !v->IsString())
    throw std::runtime_error("\"" + std::string(name) + "\" must be a number");
  return v->Text;
}

// Stricter than AmountText: a JSON number is an error here, so a licenseKey of 123 must be written
// "123".
std::optional<std::string> Text(const JsonValue& object, std::string_view name) {
  const JsonValue* v = object.Find(name);
  if (v == nullptr || v->IsNull()) return std::nullopt;
  if (!v->IsString()) throw std::runtime_error("\"" + std::string(name) + "\" must be a string");
  return v->Text;
}

WalletConfig ReadWallet(const JsonValue& item) {
  if (!item.IsObject()) throw std::runtime_error("each wallet must be an object");
  WalletConfig w;
  w.LicenseKey = Text(item, "licenseKey").value_or("");
  // A missing key, a null and "" all end here, since the value_or above maps the first two to the
  // empty string.
  if (w.LicenseKey.empty()) throw std::runtime_error("a wallet needs a \"licenseKey\"");
  w.Balance = AmountText(item, "balance").value_or("0");
  // Falls back to the default that WalletConfig itself carries, so that default is defined in one
  // place.
  w.MeteringMode = Text(item, "meteringMode").value_or(w.MeteringMode);
  w.LicenseId = Text(item, "licenseId").value_or("");
  // From here on most fields stay unset when absent, which keeps "not given" apart from a zero or
  // an empty text.
  w.LowBalanceThreshold = AmountText(item, "lowBalanceThreshold");
  w.BalanceUnitLabel = Text(item, "balanceUnitLabel");
  w.PlanName = Text(item, "planName");
  w.AllowanceAmount = AmountText(item, "allowanceAmount");
  w.AllowancePeriod = Text(item, "allowancePeriod");
  w.AllowanceUsed = AmountText(item, "allowanceUsed");
  w.AllowanceRemaining = AmountText(item, "allowanceRemaining");
  w.PeriodStart = Text(item, "periodStart");
  w.NextRenewalAt = Text(item, "nextRenewalAt");
  return w;
}

}  // namespace

StandInOptions ParseConfig(std::string_view json) {
  auto document = detail::ParseJson(json);
  if (!document || !document->IsObject())
    throw std::runtime_error("the configuration is not a JSON object");
  StandInOptions options;
  // The section may be missing or null, which leaves no wallets, but any other type than an array
  // is an error.
  if (const JsonValue* wallets = document->Find("wallets"); wallets && !wallets->IsNull()) {
    if (!wallets->IsArray()) throw std::runtime_error("\"wallets\" must be an array");
    for (const JsonValue& item : wallets->Items)
      options.Wallets.push_back(ReadWallet(item));
  }
  if (const JsonValue* prices = document->Find("prices"); prices && !prices->IsNull()) {
    if (!prices->IsObject()) throw std::runtime_error("\"prices\" must be an object");
    for (const auto& [feature, price] : prices->Members) {
      if (!price.IsNumber() && !price.IsString())
        throw std::runtime_error("the price of \"" + feature + "\" must be a number");
      // Only the JSON type is checked. A string such as "abc" passes here and fails later in
      // Ledger::SetPrice, when the service starts. If a feature occurs twice among the members,
      // the later price wins.
      options.Prices[feature] = price.Text;
    }
  }
  options.ApiKey = Text(*document, "apiKey").value_or("");
  return options;
}

StandInOptions LoadConfigFile(const std::string& path) {
  // Binary mode hands the parser the file's bytes unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseConfig(text.str());
}

}  // namespace quenvira::standin
