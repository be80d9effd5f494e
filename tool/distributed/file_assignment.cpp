/*
 * Spreads files greedily over a table of loads, one entry per rank.
 */
#include "distributed/file_assignment.h"

#include <algorithm>
#include <numeric>

// Sizes 5, 9 and 4 on two ranks give owners 1, 0 and 1: 9 goes to rank 0, then 5 and 4 to rank 1.
std::vector<int> assignFilesToRanks(const std::vector<uint64_t>& sizes, int ranks) {
  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  std::vector<uint64_t> load(static_cast<size_t>(ranks > 0 ? ranks : 1), 0);
  std::vector<int> owner(sizes.size(), 0);
  for (const size_t file : order) {
    const auto least = std::min_element(load.begin(), load.end());
    owner[file] = static_cast<int>(least - load.begin());
    *least += sizes[file];
  }
  return owner;
}
