// Statistics over the pairs of all files: mean range, and the within-pair
// intensity spread before and after normalisation.
#ifndef VORDIX_PAIR_STATISTICS_H
#define VORDIX_PAIR_STATISTICS_H

#include <cstddef>
#include <cstdint>

#include "run_settings.h"

// Reads every entry's RAI file; fills each entry's meanRange and sets
// _maxPairsForOneLASFile, _allPairs and _meanRange. Keeps the pairs in memory
// for the spread computations when they fit comfortably.
void cmpMeanRange();
void cmpPreNormIntensityVar();
double cmpPostNormIntensityVar(double factor);

// True when all pairs are held in memory after cmpMeanRange.
bool pairsInMemory();
// cmpPostNormIntensityVar for count (1 to 4) exponents at once, reading the
// pairs held in memory once; requires pairsInMemory().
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
// Makes room for up to more pairs, so that storing them copies nothing.
void reserveStoredPairs(uint64_t more);

// Holding the pairs in memory costs this many bytes per pair; beyond
// maxInMemoryPairBytes() the spreads re-read the RAI files at every call.
constexpr uint64_t kInMemoryBytesPerPair = 24;
uint64_t maxInMemoryPairBytes();
// For tests: overrides the limit (0 restores the default).
void setMaxInMemoryPairBytes(uint64_t bytes);

#endif
