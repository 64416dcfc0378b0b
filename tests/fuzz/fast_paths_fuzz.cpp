// The fast paths against the usual readers on the same input: whatever a fast path takes, it must
// give the very text the usual reader and writer give. Input: a balance answer's body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "native/balance_fast_reply.h"
#include "native/reply.h"
#include "native/reply_payloads.h"
#include "usage/meter_manager.h"

using namespace quenvira;
using quenvira::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const auto fast = detail::FastBalanceReply(answer);
  if (!fast) return 0;
  const MeterBalanceResult result = MeterManager::ReadBalanceAnswer("KEY", 200, answer);
  const std::string usual = detail::Ok([&](JsonWriter& w) {
    w.Key("balance");
    detail::WriteBalanceResult(w, result);
  });
  Require(*fast == usual, "the fast balance reply differs from the usual one",
          *fast + "\n  " + usual);
  return 0;
}
