#pragma once

// The stand-in service's wallets as the tests set them up (for tests that link the stand-in).
#include <optional>
#include <string>
#include <utility>

#include "stand_in_service.h"

namespace quenvira::test {

inline standin::WalletConfig Wallet(std::string key, std::string balance,
                                    std::optional<std::string> lowBalanceThreshold = std::nullopt) {
  standin::WalletConfig wallet;
  wallet.LicenseKey = std::move(key);
  wallet.Balance = std::move(balance);
  wallet.LowBalanceThreshold = std::move(lowBalanceThreshold);
  return wallet;
}

// A service of one wallet with one priced feature, "export".
inline standin::StandInOptions OneWallet(standin::WalletConfig wallet, std::string exportPrice) {
  standin::StandInOptions options;
  options.Wallets.push_back(std::move(wallet));
  options.Prices["export"] = std::move(exportPrice);
  return options;
}

// A service of one wallet, over HTTPS or plain HTTP.
inline standin::StandInOptions WithWallet(standin::WalletConfig wallet, bool https) {
  standin::StandInOptions options;
  options.Https = https;
  options.Wallets.push_back(std::move(wallet));
  return options;
}

}  // namespace quenvira::test
