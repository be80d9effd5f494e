/*
 * Gives the lines dense indices and counts the pairs that tie each line and class to others.
 * indexLines builds the table from line pairs to line indices, and countPairs looks up each key
 * slot's lines in it.
 */
#include "gain/fit_lines.h"

#include "base/sixteen_bit.h"
#include "pairing/pair_key.h"

FitLines indexLines(const GainPairs& pairs) {
  FitLines fit;
  constexpr uint32_t kUnknown = UINT32_MAX;
  std::vector<uint32_t> lineIndex(kSixteenBitValues, kUnknown);
  auto addLine = [&](size_t id, uint64_t returns) {
    lineIndex[id] = static_cast<uint32_t>(fit.lines.size());
    LineGain line;
    line.pointSourceId = static_cast<uint16_t>(id);
    line.returns = returns;
    fit.lines.push_back(line);
  };
  for (size_t id = 0; id < pairs.lineReturns.size(); ++id) {
    if (pairs.lineReturns[id] != 0) addLine(id, pairs.lineReturns[id]);
  }
  const std::vector<uint32_t>& linePairs = pairs.linePairs();
  // Entry 0 keeps two equal indices, so a key with line pair 0 is taken as lying within one line.
  fit.keyLines.assign(linePairs.size(), {0, 0});
  for (size_t j = 1; j < linePairs.size(); ++j) {
    const uint32_t ids = linePairs[j];
    for (const uint32_t id : {ids >> 16, ids & 0xFFFFu}) {
      if (lineIndex[id] == kUnknown) addLine(id, 0);
    }
    fit.keyLines[j] = {lineIndex[ids >> 16], lineIndex[ids & 0xFFFFu]};
  }
  return fit;
}

PairCounts countPairs(const PassSums& sums, const KeySlots& slots, const KeyLines& keyLines,
                      size_t lineCount) {
  PairCounts counts;
  counts.line.assign(lineCount, 0);
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    const PairKey k = slots.key[slot];
    if (!k.fitted()) continue;
    const uint64_t count = static_cast<uint64_t>(sums.w[slot]);
    const auto [l1, l2] = keyLines[k.linePair()];
    counts.usable += count;
    // A pair between two lines counts once for each of them, so the line counts can add up to
    // twice usable.
    if (l1 != l2) {
      counts.line[l1] += count;
      counts.line[l2] += count;
    }
    const size_t c1 = k.class1(), c2 = k.class2();
    if (c1 != c2) {
      counts.cls[c1] += count;
      counts.cls[c2] += count;
    }
  }
  return counts;
}
