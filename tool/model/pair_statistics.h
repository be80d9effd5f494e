// The within-pair intensity spread over the pairs of all files, before and
// after normalisation.
#ifndef VORDIX_PAIR_STATISTICS_H
#define VORDIX_PAIR_STATISTICS_H

// The spreads: sums over all pairs folded in list order (foldInListOrder),
// each file's from the run's pair store, in memory or spilled.
void cmpPreNormIntensityVar();
double cmpPostNormIntensityVar(double factor);

// cmpPostNormIntensityVar for count (1 to 4) exponents at once, reading each
// file's pairs once.
void cmpPostNormIntensityVars(const double* factors, int count, double* results);

#endif
