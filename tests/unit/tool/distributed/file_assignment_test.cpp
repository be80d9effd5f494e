#include "distributed/file_assignment.h"

#include <gtest/gtest.h>

namespace {

TEST(FileAssignment, LargestFirstToTheLeastLoadedRank) {
  const struct {
    std::vector<uint64_t> sizes;
    int ranks;
    std::vector<int> owner;
  } cases[] = {
      {{5, 9, 2, 7}, 1, {0, 0, 0, 0}},
      // 9 -> 0, 7 -> 1, 5 -> 1 (7 < 9), 2 -> 0 (9 < 12).
      {{5, 9, 2, 7}, 2, {1, 0, 0, 1}},
      // Equal sizes: in list order, one to each rank, lowest rank first.
      {{4, 4, 4}, 3, {0, 1, 2}},
      // More ranks than files: the last ranks hold none.
      {{1, 3}, 4, {1, 0}},
      {{}, 2, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assignFilesToRanks(c.sizes, c.ranks), c.owner);
  }
}

}  // namespace
