#include "model/mean_range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pairing/pair_data.h"
#include "pairing/pair_file.h"
#include "pairing/pair_store.h"
#include "settings/run_settings.h"

namespace {

// A store of the pairs of every entry held here, read from their RAI files:
// for the entry point that computes the mean ranges of pairs that this
// process did not pair.
void readPairsIntoStore() {
  releasePairStore();
  PairStore& store = pairStore();
  store = PairStore(_gainRangeExponent, kSearchColumns);
  std::vector<RangeAngleIntensityStruct> buffer = allocatePairBuffer(_maxPairsForOneLASFile);
  for (size_t i = 0; i < _pairInfo.size(); ++i) {
    const pairStruct& entry = _pairInfo[i];
    if (!entry.local) continue;
    if (entry.nPairs == 0 && _pairAcrossFiles) continue;
    readPairs(entry, buffer);
    makeRoomForPairs(store, entry.nPairs);
    double sum = 0;
    for (uint32_t k = 0; k < entry.nPairs; ++k) {
      const RangeAngleIntensityStruct& p = buffer[k];
      sum += p.Range1 + p.Range2;
      store.append({p.Intensity1, p.Intensity2, p.Range1, p.Range2,
                    std::cos(p.Angle1 * kDegreesToRadians),
                    std::cos(p.Angle2 * kDegreesToRadians)});
    }
    store.endFile(static_cast<uint16_t>(i), sum);
  }
}

}  // namespace

void cmpFileMeanRanges() {
  std::printf("\n  ... Computing mean range of paired returns ...");
  _maxPairsForOneLASFile = 0;
  const PairStore* held = &pairStore();
  bool complete = true;
  for (size_t i = 0; i < _pairInfo.size(); ++i) {
    if (!_pairInfo[i].local) continue;
    _maxPairsForOneLASFile = std::max(_maxPairsForOneLASFile, _pairInfo[i].nPairs);
    complete = complete && i < held->stored.size() && held->stored[i];
  }
  if (!complete) readPairsIntoStore();
  PairStore& store = pairStore();
  for (size_t i = 0; i < _pairInfo.size(); ++i) {
    pairStruct& entry = _pairInfo[i];
    if (!entry.local) continue;
    // With -across a file may pair only with earlier files, whose pairs they
    // count; the survey as a whole needs pairs (combineMeanRange).
    if (entry.nPairs == 0 && _pairAcrossFiles) {
      entry.meanRange = 0;
      continue;
    }
    if (entry.nPairs == 0) failWithoutPairs(entry);
    entry.meanRange = store.rangeSums[i] / entry.nPairs * 0.5;
  }
  store.listRanges();
  store.complete = true;
}

void combineMeanRange() {
  _allPairs = 0;
  double weighted = 0;
  for (const pairStruct& entry : _pairInfo) {
    _allPairs += entry.nPairs;
    weighted += entry.nPairs * entry.meanRange;
  }
  if (_pairAcrossFiles && _allPairs == 0 && !_pairInfo.empty()) failWithoutPairs(_pairInfo.front());
  _meanRange = weighted / _allPairs;
}

void cmpMeanRange() {
  cmpFileMeanRanges();
  combineMeanRange();
}
