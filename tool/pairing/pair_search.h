// Pair search over the grid index: every two records of the same or of
// neighbouring cells whose GPS times differ by more than minTimeApart and
// less than maxTimeApart and that lie at most maxDistance apart in 3D
// (pairing_settings.h).
#ifndef VORDIX_PAIR_SEARCH_H
#define VORDIX_PAIR_SEARCH_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/big_vector.h"
#include "base/parallel.h"
#include "pairing/grid_index.h"

double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2);
// The largest value whose square root is at most maxDist (-infinity when
// there is none): Distance3D(...) <= maxDist holds exactly when the sum of
// squares under its root is at most this value.
double largestSquareWithin(double maxDist);

// Positions (in cell order) of member 1 and member 2 of a pair.
struct PairIds {
  uint32_t first;
  uint32_t second;
};

// Pairs in the order found, kept in blocks so that growing the list never
// copies it. The first block is small and each next one twice as large, up
// to kBlock pairs: a list of few pairs costs little memory.
class PairList {
 public:
  static constexpr size_t kFirstBlock = size_t{1} << 10;
  static constexpr size_t kBlock = size_t{1} << 20;
  void push(uint32_t a, uint32_t b) {
    if (blocks_.empty() || used_ == blocks_.back().size()) grow();
    blocks_.back()[used_++] = PairIds{a, b};
  }
  // Room for n more pairs in the last block, to be filled from the front and
  // then claimed with added(); null when that block has less room (push
  // then grows the list).
  PairIds* room(size_t n) {
    return !blocks_.empty() && blocks_.back().size() - used_ >= n ? blocks_.back().data() + used_
                                                                  : nullptr;
  }
  void added(size_t n) { used_ += n; }
  uint64_t size() const { return full_ + used_; }
  // Calls f(pair) for every pair in order.
  template <typename F>
  void forEach(F&& f) const {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      const size_t n = b + 1 == blocks_.size() ? used_ : blocks_[b].size();
      for (size_t k = 0; k < n; ++k) f(blocks_[b][k]);
    }
  }
  template <typename F>
  void consume(F&& f) {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      const size_t n = b + 1 == blocks_.size() ? used_ : blocks_[b].size();
      for (size_t k = 0; k < n; ++k) f(blocks_[b][k]);
      BigVector<PairIds>().swap(blocks_[b]);
    }
    blocks_.clear();
    full_ = 0;
    used_ = 0;
  }

 private:
  void grow() {
    const size_t next = blocks_.empty() ? kFirstBlock : std::min(kBlock, 2 * blocks_.back().size());
    if (!blocks_.empty()) full_ += used_;
    blocks_.emplace_back();
    blocks_.back().resize(next);
    used_ = 0;
  }
  std::vector<BigVector<PairIds>> blocks_;
  uint64_t full_ = 0;  // pairs in the blocks before the last
  size_t used_ = 0;    // pairs in the last block
};

// The pairs of one file in the order found: the pairs within cells first,
// then those of the ten passes over neighbouring cells, each pass over the
// cells in row-major order. Filled by bands of cells in parallel, each band's
// lists on cache lines of their own; the lists are kept pass by pass, band by
// band, which is that order.
class PairSequence {
 public:
  static constexpr int kPasses = 11;
  // Lists for this many bands, all empty.
  void setBands(int bands) {
    bands_ = std::max(1, bands);
    lists_ = std::vector<OwnLine<PairList>>(static_cast<size_t>(kPasses) * bands_);
  }
  int bands() const { return bands_; }
  PairList& list(int pass, int band) { return lists_[pass * bands_ + band].value; }
  uint64_t size() const {
    uint64_t n = 0;
    for (const OwnLine<PairList>& l : lists_) n += l.value.size();
    return n;
  }
  // Calls f(pair) for every pair in order, releasing each block of pairs once
  // it has been visited; the sequence is empty afterwards.
  template <typename F>
  void consume(F&& f) {
    for (OwnLine<PairList>& l : lists_) l.value.consume(f);
  }

  // Calls f(pair) for every pair in order.
  template <typename F>
  void forEach(F&& f) const {
    for (const OwnLine<PairList>& l : lists_) l.value.forEach(f);
  }

 private:
  int bands_ = 1;
  std::vector<OwnLine<PairList>> lists_{kPasses};
};

// Finds the pairs of the indexed file in the sweep order.
void searchPairs(const GridIndex& grid, const PairingSettings& settings, PairSequence& pairs);

#endif
