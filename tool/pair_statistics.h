// Statistics over the pairs of all files: mean range, and the within-pair
// intensity spread before and after normalisation.
#ifndef VORDIX_PAIR_STATISTICS_H
#define VORDIX_PAIR_STATISTICS_H

#include <cstdint>

// Reads every entry's RAI file; fills each entry's meanRange and sets
// _maxPairsForOneLASFile, _allPairs and _meanRange. Keeps the pairs in memory
// for the spread computations when they fit comfortably.
void cmpMeanRange();
void cmpPreNormIntensityVar();
double cmpPostNormIntensityVar(double factor);

// Releases the pairs held in memory.
void releasePairs();

// Holding the pairs in memory costs this many bytes per pair; beyond
// maxInMemoryPairBytes() the spreads re-read the RAI files at every call.
constexpr uint64_t kInMemoryBytesPerPair = 24;
uint64_t maxInMemoryPairBytes();
// For tests: overrides the limit (0 restores the default).
void setMaxInMemoryPairBytes(uint64_t bytes);

#endif
