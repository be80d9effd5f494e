// Golden-section search of the range exponent that minimises the
// within-pair spread after normalisation.
#ifndef VORDIX_EXPONENT_SEARCH_H
#define VORDIX_EXPONENT_SEARCH_H

#include <functional>

#include "model/pair_statistics.h"
#include "pairing/pair_store.h"

struct GoldenSectionResult {
  double x;  // the abscissa chosen
  double f;  // the objective there
  int iterations;
};

// Searches the bracket [ax, cx] with inner point bx for a minimum of F,
// printing one progress line per iteration.
GoldenSectionResult goldenSectionSearch(double ax, double bx, double cx,
                                        const std::function<double(double)>& F);

// The same search, bit for bit, with the objective evaluated in batches: each
// batch holds the next point and both points that could follow it, so one
// batch serves two iterations. batch(xs, count, fs) sets fs[k] = F(xs[k]).
GoldenSectionResult goldenSectionSearchBatched(
    double ax, double bx, double cx, const std::function<void(const double*, int, double*)>& batch);

// The search over cmpPostNormIntensityVar; sets _normFactor and
// _postNormIntensityVar. Batched (one pass over the pairs serves two
// iterations) by default when the pairs are held in memory; both searches
// give the same bits.
void calcRangeFactor(double ax, double bx, double cx, bool batched = pairsInMemory());

#endif
