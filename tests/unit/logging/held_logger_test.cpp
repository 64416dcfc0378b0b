/*
 * Checks how HeldLogger reaches the logger in a shared holder: the null logger without touching
 * its reference count, a real one by keeping it alive while the HeldLogger exists.
 */
#include "logging/held_logger.h"

#include <memory>

#include <gtest/gtest.h>

#include "logging/console_license_logger.h"

namespace quenvira {
namespace {

TEST(HeldLoggerTest, NullLoggerIsReferredToAndARealOneKeptForTheCall) {
  detail::SharedHolder<ILicenseLogger> holder;
  EXPECT_TRUE(IsNullLogger(*HeldLogger(holder)));  // nothing installed

  holder.Store(NullLicenseLogger::Instance());
  // Taken after Store, so the holder's own reference is already counted.
  const long nullCount = NullLicenseLogger::Instance().use_count();
  {
    const HeldLogger held(holder);
    EXPECT_TRUE(IsNullLogger(*held));
    EXPECT_EQ(NullLicenseLogger::Instance().use_count(), nullCount);  // no count written
  }

  auto console = std::make_shared<ConsoleLicenseLogger>(LicenseLogLevel::Error);
  holder.Store(console);
  const HeldLogger held(holder);
  EXPECT_EQ(held.operator->(), console.get());
  // From here neither the holder nor, after the reset, the test owns the console logger; only held
  // can keep it alive.
  holder.Store(NullLicenseLogger::Instance());
  const std::weak_ptr<ConsoleLicenseLogger> watch = console;
  console.reset();
  EXPECT_FALSE(watch.expired());  // replaced during the call, still alive for it
  EXPECT_EQ(&*held, watch.lock().get());
}

}  // namespace
}  // namespace quenvira
