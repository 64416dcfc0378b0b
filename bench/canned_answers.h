// The service's answers that the benchmarks serve, from the loopback server or from memory.
#pragma once

#include <string_view>

namespace bench {

// A meter balance with every member set.
inline constexpr std::string_view kBalanceAnswer =
    R"({"success":true,"message":null,"data":{"licenseId":"6f1c2b1e-8a55-4d4e-9a0f-0c8e5b7d9a11",)"
    R"("licenseKey":"BENCH-KEY-0001","meteringMode":"Prepaid","balance":1000000.00,)"
    R"("lowBalanceThreshold":10.00,"balanceUnitLabel":"credits","planName":"Pro",)"
    R"("allowanceAmount":500.00,"allowancePeriod":"Monthly","allowanceUsed":12.50,)"
    R"("allowanceRemaining":487.50,"periodStart":"2026-12-01T00:00:00Z",)"
    R"("nextRenewalAt":"2027-01-01T00:00:00Z"},"errors":[]})";

// A debit applied, as the service answers it.
inline constexpr std::string_view kDebitAnswer =
    R"({"success":true,"message":null,"data":{"success":true,"message":null,"errorCode":null,)"
    R"("balance":999997.50,"meteringMode":"Prepaid","costApplied":2.50,"idempotentReplay":false},)"
    R"("errors":[]})";

}  // namespace bench
