/*
 * Declares the in-memory bookkeeping that the HTTP layer calls once it has matched a path and
 * method. Usage events are kept in accounts, while consume operations work on wallets and prices,
 * so the two sides share no records, only the mutex. Each stored operation keeps its own result
 * next to the wallet's running balance. Results that go to a client leave as an Answer, which the
 * caller copies into its response.
 */
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "amount.h"
#include "iso_time.h"
#include "stand_in_service.h"

namespace quenvira::standin::detail {

// The status starts at 200, so code that succeeds has only the body to fill in.
struct Answer {
  int Status = 200;
  std::string Body;
};

// The service's state and its rules: usage events counted once per id, totals, wallets with
// idempotent debits. Thread-safe; every operation answers with a status and an envelope body.
class Ledger {
 public:
  // Throw std::runtime_error for an amount that is not plain decimal notation.
  void AddWallet(const WalletConfig& wallet);
  void SetPrice(const std::string& feature, const std::string& price);
  // Balances cross this interface as text, so callers never handle a binary floating-point value.
  std::optional<std::string> Balance(const std::string& license_key) const;
  std::size_t OperationCount(const std::string& license_key) const;

  Answer RecordEvents(const std::string& license_key, std::string_view body);
  Answer Usage(const std::string& license_key, const std::optional<std::string>& from,
               const std::optional<std::string>& to) const;
  // Takes no license key, unlike its neighbours: the router passes the body alone, so the wallet
  // has to be named in there.
  Answer Consume(std::string_view body);
  Answer GetBalance(const std::string& license_key) const;
  std::vector<std::string> CountedEventIds(const std::string& license_key) const;

  // {"success":false,"message":...,"errorCode":...,"data":null,"errors":[message]}
  static Answer Error(int status, std::string_view code, std::string_view message);

 private:
  // Every counter starts at zero, so a fresh value is a valid starting sum for Add.
  struct Counts {
    std::int64_t EventCount = 0;
    std::int64_t InputTokens = 0;
    std::int64_t OutputTokens = 0;
    std::int64_t CachedInputTokens = 0;
    std::int64_t CacheWriteTokens = 0;
    std::int64_t ReasoningTokens = 0;
    std::int64_t Quantity = 0;
  };
  struct Event {
    std::string Id;
    std::string Meter;
    std::string Model;
    Counts Values;  // EventCount 1
    std::optional<Ticks> OccurredAt;
    Ticks ReceivedAt = 0;
  };
  // The set answers whether an id was seen without scanning the events, and the vector keeps
  // arrival order. An event has to enter both together, or the duplicate check and the totals
  // drift apart.
  struct Account {
    std::set<std::string> EventIds;
    std::vector<Event> Events;
  };
  // Holds the balance as it stood after this one debit, because the wallet's Current moves on with
  // later operations.
  struct Outcome {
    std::string Feature;
    std::int64_t Quantity = 0;
    Amount BalanceAfter;
    Amount Cost;
  };
  struct Wallet {
    WalletConfig Config;
    Amount Current;
    std::map<std::string, Outcome> Operations;  // by idempotency key
  };

  static void Add(Counts& sum, const Counts& one);
  static std::string TotalsJson(const std::optional<std::string>& meter,
                                const std::optional<std::string>& model, const Counts& counts);
  static std::string ConsumeData(bool success, const std::optional<std::string>& message,
                                 const std::optional<std::string>& code, const Amount& balance,
                                 const std::string& mode, const Amount& cost, bool replay);

  // Mutable so that the const queries can lock it too.
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, Wallet> wallets_;
  std::map<std::string, Amount> prices_;
};

}  // namespace quenvira::standin::detail
