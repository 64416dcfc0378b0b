#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/device_identifier.h"
#include "platform/machine_id.h"
#include "temp_dir.h"
#include "usage/meter_manager.h"

namespace quenvira::test {
namespace {

TEST(DeviceIdTest, IsAnAppSpecificDigestOfTheMachineId) {
  TempDir dir;
  const auto file = dir.Path() / "machine-id";
  WriteFile(file, "0123456789abcdef0123456789abcdef\n");
  platform::detail::SetMachineIdSourcesForTesting({dir.Path() / "missing", file});

  const auto id = DeviceIdentifier();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->size(), 64u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id->find("0123456789abcdef"), std::string::npos);  // never the raw machine id
  EXPECT_EQ(*id, detail::DeriveDeviceIdentifier("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(DeviceIdentifier(), id);
  EXPECT_NE(detail::DeriveDeviceIdentifier("another machine"), *id);

  // Read afresh each time: a changed file changes the identifier.
  WriteFile(file, "fedcba9876543210fedcba9876543210\n");
  EXPECT_NE(DeviceIdentifier(), id);

  platform::detail::SetMachineIdSourcesForTesting({dir.Path() / "missing"});
  EXPECT_EQ(DeviceIdentifier(), std::nullopt);
  platform::detail::SetMachineIdSourcesForTesting({});
}

TEST(DeviceIdTest, TheManagerAsksTheProviderOnceEvenWhenItHasNone) {
  std::atomic<int> asked{0};
  detail::SetDeviceIdentifierProviderForTesting([&] {
    ++asked;
    return std::optional<std::string>();
  });
  detail::ResetHardwareIdForTesting();

  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] { EXPECT_EQ(MeterManager::TryGetHardwareId(), ""); });
  threads.clear();
  EXPECT_EQ(MeterManager::TryGetHardwareId(), "");
  EXPECT_EQ(asked.load(), 1);

  detail::SetDeviceIdentifierProviderForTesting(
      []() -> std::optional<std::string> { throw std::runtime_error("broken"); });
  detail::ResetHardwareIdForTesting();
  EXPECT_EQ(MeterManager::TryGetHardwareId(), "");

  detail::SetDeviceIdentifierProviderForTesting([] { return std::optional<std::string>("fixed"); });
  detail::ResetHardwareIdForTesting();
  EXPECT_EQ(MeterManager::TryGetHardwareId(), "fixed");
  detail::SetDeviceIdentifierProviderForTesting({});
}

}  // namespace
}  // namespace quenvira::test
