// Warnings about a model that rests on weak ground: an exponent at the edge
// of the searched range, and too few pairs in all or from one file.
#ifndef VORDIX_MODEL_WARNINGS_H
#define VORDIX_MODEL_WARNINGS_H

// The exponent search covers [kExponentLow, kExponentHigh].
constexpr double kExponentLow = 0.01;
constexpr double kExponentHigh = 4.0;
// A model from fewer pairs than these, in all or from one file, is unreliable.
constexpr double kFewPairsInAll = 1000;
constexpr double kFewPairsOfAFile = 100;

// Warns about the model of _normFactor, _allPairs and the file table.
void warnAboutModel();

#endif
