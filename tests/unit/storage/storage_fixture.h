#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine_id.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quenvira::test {

// Points the current user's data folder and the machine id into a temporary folder.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUser("user-a");
    UseMachineId("0123456789abcdef0123456789abcdef\n");
  }
  void TearDown() override {
    platform::detail::SetMachineIdSourcesForTesting({});
    RestoreSystemFolders();
  }

  // Switches to another user's data folder (and so another protection key file).
  std::filesystem::path UseUser(const std::string& name) {
    auto root = temp_ / name;
    SetUserDataFolder(root);
    return root;
  }
  void UseMachineId(const std::string& content) {
    WriteFile(temp_ / "machine-id", content);
    platform::detail::SetMachineIdSourcesForTesting({temp_ / "machine-id"});
  }
  std::filesystem::path Root() const { return temp_ / "user-a"; }
  const TempDir& Temp() const { return temp_; }

 private:
  TempDir temp_;
};

}  // namespace quenvira::test
