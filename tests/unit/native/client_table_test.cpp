// Calls borrow their client from the table without a reference of their own: a client disposed of
// while calls use it lives until the last of them ends, and no call finds it afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/license_client.h"
#include "logging/null_license_logger.h"
#include "native/client_table.h"

namespace quenvira::detail {
namespace {

std::shared_ptr<LicenseClient> MakeClient() {
  auto options = std::make_shared<LicenseClientOptions>();
  options->LicenseKey = "KEY-1";
  options->Logger = NullLicenseLogger::Instance();
  return std::make_shared<LicenseClient>(options);
}

TEST(ClientTable, ARemovedClientLivesUntilTheCallsThatFoundItEnd) {
  auto table = std::make_unique<ClientTable>();
  auto client = MakeClient();
  const std::weak_ptr<LicenseClient> watch = client;
  table->Add(7, std::move(client));
  {
    const ClientTable::Call before(*table, 7);  // kept by this thread from now on
  }
  std::atomic<int> stage{0};
  std::thread user([&] {
    const ClientTable::Call call(*table, 7);
    EXPECT_EQ(call.Client(), watch.lock().get());
    stage = 1;
    while (stage != 2)
      std::this_thread::yield();
    // Still usable: the removal waits for this call.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(call.Client()->OutboxMaxBytes(), watch.lock()->OutboxMaxBytes());
  });
  while (stage != 1)
    std::this_thread::yield();
  table->Remove(7).reset();
  EXPECT_FALSE(watch.expired());
  {
    const ClientTable::Call after(*table, 7);  // the version changed: looked up again
    EXPECT_EQ(after.Client(), nullptr);
  }
  stage = 2;
  user.join();
  EXPECT_TRUE(watch.expired());
}

TEST(ClientTable, HandlesFoundByManyThreadsWhileOthersComeAndGo) {
  ClientTable table;
  table.Add(1, MakeClient());
  std::atomic<bool> stop{false};
  std::vector<std::thread> users;
  for (int t = 0; t < 8; ++t)
    users.emplace_back([&] {
      while (!stop) {
        const ClientTable::Call call(table, 1);
        ASSERT_NE(call.Client(), nullptr);
        const ClientTable::Call other(table, 2);
        if (other.Client()) {
          EXPECT_GE(other.Client()->OutboxMaxBytes(), 1);
        }
        std::this_thread::yield();
      }
    });
  for (int round = 0; round < 50; ++round) {
    table.Add(2, MakeClient());
    std::this_thread::yield();
    table.Remove(2);
  }
  stop = true;
  for (auto& user : users)
    user.join();
}

}  // namespace
}  // namespace quenvira::detail
