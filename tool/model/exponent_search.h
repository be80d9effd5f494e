// Golden-section search of the range exponent that minimises the
// within-pair spread after normalisation.
#ifndef VORDIX_EXPONENT_SEARCH_H
#define VORDIX_EXPONENT_SEARCH_H

#include <functional>
#include <vector>

#include "model/pair_statistics.h"
#include "pairing/pair_store.h"

// An exponent the search evaluated and the objective there.
struct SearchPoint {
  double exponent;
  double objective;
};

struct GoldenSectionResult {
  double x;  // the abscissa chosen
  double f;  // the objective there
  int iterations;
  // The points the search took, in order: the two interior points, then the
  // one new point of each iteration (the batched search's spare candidates
  // are not among them, so both searches give the same list).
  std::vector<SearchPoint> points;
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
// iterations) by default when the run's store holds the pairs; both
// searches give the same bits.
void calcRangeFactor(double ax, double bx, double cx, bool batched = pairsHeld());

// The points of the run's search (calcRangeFactor), for the QC page.
const std::vector<SearchPoint>& searchPoints();
void forgetSearchPoints();

#endif
