// Statistics over the pairs of all files: mean range, and the within-pair
// intensity spread before and after normalisation.
#ifndef VORDIX_PAIR_STATISTICS_H
#define VORDIX_PAIR_STATISTICS_H

#include <cstddef>
#include <cstdint>

#include "run_settings.h"

// cmpFileMeanRanges, then combineMeanRange.
void cmpMeanRange();
// Fills the meanRange of every entry held here (pairStruct::local) from its
// stored pairs or its RAI file and sets _maxPairsForOneLASFile over them.
// Keeps their pairs in memory for the spread computations when they fit
// comfortably.
void cmpFileMeanRanges();
// Sets _allPairs and _meanRange from every entry's nPairs and meanRange, in
// list order.
void combineMeanRange();
// The spreads: sums over all pairs folded in list order (foldInListOrder),
// each file's from the pairs held in memory or else from its RAI file.
void cmpPreNormIntensityVar();
double cmpPostNormIntensityVar(double factor);

// True when all pairs are held in memory after cmpMeanRange.
bool pairsInMemory();
// cmpPostNormIntensityVar for count (1 to 4) exponents at once, reading each
// file's pairs once.
void cmpPostNormIntensityVars(const double* factors, int count, double* results);

// Releases the pairs held in memory.
void releasePairs();

// While the RAI files are written, their pairs are also kept in memory (with
// each member's cosine) as long as all pairs fit, so that the model does not
// read them back. Files are stored in table order; a file's pairs are given
// in RAI order, then the file is closed with the sum of its ranges.
void storePairs(const RangeAngleIntensityStruct* pairs, const double* cos1, const double* cos2,
                size_t n);
void endStoredFile(uint16_t LASID, double rangeSum);

// Holding the pairs in memory costs this many bytes per pair; beyond
// maxInMemoryPairBytes() the spreads re-read the RAI files at every call.
constexpr uint64_t kInMemoryBytesPerPair = 24;
uint64_t maxInMemoryPairBytes();
// For tests: overrides the limit (0 restores the default).
void setMaxInMemoryPairBytes(uint64_t bytes);

#endif
