/*
 * Keeps two histograms of relative differences per pair of lines, in a vector sorted by pair so
 * that a binary search finds them. Adding a block and merging both go through pairOf, which
 * creates a missing pair with zero counts; pairSeam then reduces a pair to its medians.
 */
#include "raster/line_pair_seams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// For example, 0.1 * 1024 = 102.4 goes to bin 102, and the largest difference, 2, to the last bin,
// 2048.
size_t binOf(double relative) {
  const double at = std::round(relative * LinePairSeams::kScale);
  // Written negated so that not a number also ends in bin 0 and never reaches the cast.
  if (!(at > 0)) return 0;
  return static_cast<size_t>(std::min(at, static_cast<double>(LinePairSeams::kBins - 1)));
}

// The median of the binned values (the middle count's bin, or the mean of
// the two middle bins), on the scale of the values; not a number without
// counts.
double binnedMedian(const std::vector<uint64_t>& counts, uint64_t total) {
  if (total == 0) return std::numeric_limits<double>::quiet_NaN();
  auto at = [&counts](uint64_t rank) {
    uint64_t seen = 0;
    for (size_t b = 0; b < counts.size(); ++b) {
      seen += counts[b];
      if (seen > rank) return static_cast<double>(b);
    }
    return static_cast<double>(counts.size() - 1);
  };
  // Ranks count from 0: a total of 5 reads rank 2, a total of 4 averages ranks 1 and 2.
  const double middle = total % 2 == 1 ? at(total / 2) : (at(total / 2 - 1) + at(total / 2)) / 2;
  return middle / LinePairSeams::kScale;
}

}  // namespace

LinePairSeams::Pair& LinePairSeams::pairOf(uint16_t a, uint16_t b) {
  auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair{a, b},
                             [](const Pair& p, const std::pair<uint16_t, uint16_t>& key) {
                               return std::pair{p.a, p.b} < key;
                             });
  if (it == pairs_.end() || it->a != a || it->b != b) {
    // Inserting at the lower bound keeps the order; it may also move the pairs, so a returned
    // reference lasts only until the next insertion.
    it = pairs_.insert(
        it, Pair{a, b, std::vector<uint64_t>(kBins, 0), std::vector<uint64_t>(kBins, 0)});
  }
  return *it;
}

void LinePairSeams::add(uint16_t a, uint16_t b, double before, double after) {
  if (a > b) std::swap(a, b);
  Pair& pair = pairOf(a, b);
  ++pair.before[binOf(before)];
  ++pair.after[binOf(after)];
}

void LinePairSeams::mergePair(const Pair& pair) {
  Pair& into = pairOf(pair.a, pair.b);
  for (size_t k = 0; k < kBins && k < pair.before.size() && k < pair.after.size(); ++k) {
    into.before[k] += pair.before[k];
    into.after[k] += pair.after[k];
  }
}

void LinePairSeams::merge(const LinePairSeams& other) {
  for (const Pair& pair : other.pairs_) mergePair(pair);
}

PairSeam pairSeam(const LinePairSeams::Pair& pair) {
  // The total of before serves for after too, since add puts one count in each.
  uint64_t blocks = 0;
  for (const uint64_t c : pair.before) blocks += c;
  return {pair.a, pair.b, blocks, binnedMedian(pair.before, blocks),
          binnedMedian(pair.after, blocks)};
}
