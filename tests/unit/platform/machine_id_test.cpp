#include "platform/machine_id.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace quenvira {
namespace {

TEST(MachineIdTest, ReadsTheFirstUsableSourceTrimmed) {
  test::TempDir temp;
  test::WriteFile(temp / "blank", " \n");
  test::WriteFile(temp / "first", "  abc123\n");
  test::WriteFile(temp / "second", "def456\n");
  struct Row {
    std::vector<std::string> sources;
    std::optional<std::string> id;
  };
  const Row rows[] = {
      {{"first", "second"}, "abc123"},
      {{"missing", "second"}, "def456"},
      {{"blank", "second"}, "def456"},
      {{"missing", "blank"}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.sources));
    std::vector<std::filesystem::path> paths;
    for (const auto& name : row.sources)
      paths.push_back(temp / name);
    platform::detail::SetMachineIdSourcesForTesting(paths);
    EXPECT_EQ(platform::MachineId(), row.id);
  }
  platform::detail::SetMachineIdSourcesForTesting({});
}

}  // namespace
}  // namespace quenvira
