// The main of every unit test binary: each test starts from a fresh process's state, whether
// CTest runs it in a process of its own or the whole binary runs as one process.
#include <gtest/gtest.h>

#include "fresh_process.h"

namespace {

class FreshProcessState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { quenvira::test::ResetProcessWideState(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return RUN_ALL_TESTS();
}
