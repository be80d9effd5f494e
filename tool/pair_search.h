// Pair search over the grid index: every two records of the same or of
// neighbouring cells whose GPS times differ by more than _minTimeBWSwaths and
// less than _maxTimeBWSwaths and that lie at most _maxPairDist apart in 3D.
#ifndef VORDIX_PAIR_SEARCH_H
#define VORDIX_PAIR_SEARCH_H

#include <cstdint>
#include <memory>
#include <vector>

#include "grid_index.h"

double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2);

// Positions (in cell order) of member 1 and member 2 of a pair.
struct PairIds {
  uint32_t first;
  uint32_t second;
};

// Pairs in the order found, kept in fixed-size blocks so that growing the
// list never copies it.
class PairList {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;
  void push(uint32_t a, uint32_t b) {
    if (used_ == kBlock || blocks_.empty()) {
      blocks_.push_back(std::make_unique<PairIds[]>(kBlock));
      used_ = 0;
    }
    blocks_.back()[used_++] = PairIds{a, b};
  }
  uint64_t size() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlock + used_; }
  const PairIds& operator[](uint64_t k) const { return blocks_[k / kBlock][k % kBlock]; }

 private:
  std::vector<std::unique_ptr<PairIds[]>> blocks_;
  size_t used_ = 0;
};

// Finds the pairs of the indexed file in the sweep order: pairs within a cell
// first, then the ten passes over neighbouring cells.
void searchPairs(const GridIndex& grid, PairList& pairs);

#endif
