// The lines of a gain fit and the pairs each line and return class has with
// the others: every line gets an index (those with returns in PointSourceID
// order, then those met in the pairs without counted returns, in the order
// first met), and every line pair of the keys the indices of its two lines.
#ifndef VORDIX_FIT_LINES_H
#define VORDIX_FIT_LINES_H

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "gain/gain_model.h"
#include "gain/pass_model.h"
#include "pairing/gain_pairs.h"

// By line pair (PairKey::linePair() of a key): the indices of its two lines.
using KeyLines = std::vector<std::pair<uint32_t, uint32_t>>;

struct FitLines {
  std::vector<LineGain> lines;  // by index, without pairs yet
  KeyLines keyLines;
};

FitLines indexLines(const GainPairs& pairs);

// The usable pairs of a pass's sums, in all and with another line or class.
struct PairCounts {
  uint64_t usable = 0;
  std::vector<uint64_t> line;  // by line index
  std::array<uint64_t, kReturnClasses> cls{};
};

PairCounts countPairs(const PassSums& sums, const KeySlots& slots, const KeyLines& keyLines,
                      size_t lineCount);

#endif
