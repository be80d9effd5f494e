#include "model/mean_range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pairing/gain_pairs.h"
#include "pairing/pair_data.h"
#include "pairing/pair_file.h"
#include "pairing/pair_store.h"
#include "settings/run_settings.h"

void cmpFileMeanRanges() {
  std::printf("\n  ... Computing mean range of paired returns ...");
  _maxPairsForOneLASFile = 0;
  const PairStore& memory = pairStore();
  bool complete = !memory.abandoned;
  for (size_t i = 0; i < _pairInfo.size(); ++i) {
    if (!_pairInfo[i].local) continue;
    _maxPairsForOneLASFile = std::max(_maxPairsForOneLASFile, _pairInfo[i].nPairs);
    complete = complete && i < memory.stored.size() && memory.stored[i];
  }

  // Without the stored pairs, read the RAI files, and keep their pairs in
  // memory when all of them fit.
  std::vector<RangeAngleIntensityStruct> buffer;
  std::vector<double> cos1, cos2;
  bool keep = false;
  if (!complete) {
    releasePairs();
    buffer = allocatePairBuffer(_maxPairsForOneLASFile);
    uint64_t total = 0;
    for (const pairStruct& entry : _pairInfo) total += entry.local ? entry.nPairs : 0;
    // The gain model's pairs in memory count against the same budget.
    const uint64_t gainBytes = gainPairsKept() ? gainPairs().memoryBytes() : 0;
    keep = total * storeBytesPerPair() + gainBytes <= maxInMemoryPairBytes();
  }
  for (size_t i = 0; i < _pairInfo.size(); ++i) {
    pairStruct& entry = _pairInfo[i];
    if (!entry.local) continue;
    if (entry.nPairs == 0) failWithoutPairs(entry);
    double sum = 0;
    if (complete) {
      sum = memory.rangeSums[i];
    } else {
      readPairs(entry, buffer);
      for (uint32_t k = 0; k < entry.nPairs; ++k) sum += buffer[k].Range1 + buffer[k].Range2;
      if (keep) {
        cos1.resize(entry.nPairs);
        cos2.resize(entry.nPairs);
        for (uint32_t k = 0; k < entry.nPairs; ++k) {
          cos1[k] = std::cos(buffer[k].Angle1 * kDegreesToRadians);
          cos2[k] = std::cos(buffer[k].Angle2 * kDegreesToRadians);
        }
        storePairs(buffer.data(), cos1.data(), cos2.data(), entry.nPairs);
        if (!memory.abandoned) endFileRange(static_cast<uint16_t>(i));
      }
    }
    entry.meanRange = sum / entry.nPairs * 0.5;
  }
  finishLoading(complete || (keep && !memory.abandoned));
}

void combineMeanRange() {
  _allPairs = 0;
  double weighted = 0;
  for (const pairStruct& entry : _pairInfo) {
    _allPairs += entry.nPairs;
    weighted += entry.nPairs * entry.meanRange;
  }
  _meanRange = weighted / _allPairs;
}

void cmpMeanRange() {
  cmpFileMeanRanges();
  combineMeanRange();
}
