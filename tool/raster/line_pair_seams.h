// Per pair of flight lines (PointSourceIDs) that meet in a block of cells
// of the seam maps: the relative differences of their mean intensities in
// those blocks, before and after normalisation, as histograms, so that a
// pair's median can be summed over the files (and ranks) it crosses in any
// order. The figure is the one the seam maps paint, taken per pair of lines
// instead of per block.
#ifndef VORDIX_LINE_PAIR_SEAMS_H
#define VORDIX_LINE_PAIR_SEAMS_H

#include <cstddef>
#include <cstdint>
#include <vector>

class LinePairSeams {
 public:
  // Bins of |m1 - m2| / ((m1 + m2) / 2), which lies in [0, 2], in steps of
  // 1/kScale (the nearest step).
  static constexpr int kScale = 1024;
  static constexpr size_t kBins = 2 * kScale + 1;

  struct Pair {
    uint16_t a = 0, b = 0;                // a < b
    std::vector<uint64_t> before, after;  // kBins each
  };

  // One block where lines a and b both count (a != b, in either order).
  void add(uint16_t a, uint16_t b, double before, double after);
  // Adds the counts of other (pairs stay sorted by a, then b).
  void merge(const LinePairSeams& other);
  // Adds one pair's counts (its vectors kBins long).
  void mergePair(const Pair& pair);
  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  Pair& pairOf(uint16_t a, uint16_t b);
  std::vector<Pair> pairs_;
};

// The seam figure of a pair of lines: the median over their common blocks,
// before and after, with the number of blocks.
struct PairSeam {
  uint16_t a, b;
  uint64_t blocks;
  double before, after;
};
PairSeam pairSeam(const LinePairSeams::Pair& pair);

#endif
