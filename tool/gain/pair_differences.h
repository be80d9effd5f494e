// Seam figures: the median relative difference |N1 - N2| / ((N1 + N2) / 2)
// of the pairs' intensities before normalisation, under the one-exponent
// model and under the gain model, for all pairs and per file. Pairs with an
// intensity or a range of 0 are left out.
#ifndef VORDIX_PAIR_DIFFERENCES_H
#define VORDIX_PAIR_DIFFERENCES_H

#include <cstdint>
#include <limits>
#include <vector>

#include "gain/gain_fit.h"
#include "pairing/gain_pairs.h"
#include "settings/record_types.h"

struct PairDifferences {
  uint64_t pairs = 0;  // pairs counted
  // Medians; not a number where no pair counts (or, for after, without a
  // gain model).
  double before;
  double specified;
  double after;
};

// The relative differences of all pairs in bins of kDifferenceStep from 0;
// the last bin holds everything from kDifferenceBins - 1 steps on.
constexpr int kDifferenceBins = 51;
constexpr double kDifferenceStep = 0.02;

struct SeamFigures {
  PairDifferences all;
  std::vector<PairDifferences> files;  // by table entry
  // Pairs by bin: before normalisation, under the one exponent and under
  // the gain model (empty without one).
  std::vector<uint64_t> histogram[3];
};

// The medians come from histograms of |log(N1 / N2)| in steps of 2^-13
// (interpolated within the step), so they lie within about 10^-4 of the
// exact ones.
// exponent is the one-exponent model's; model may be null.
SeamFigures pairDifferences(const GainPairs& pairs, double exponent, const GainModel* model);

// The seam figure of models fitted on one colour of the pairs'
// checkerboard, scored on the other: every pair of colour c under the model
// fitted on colour 1 - c, and under the one exponent for comparison.
struct HeldOutFigure {
  uint64_t pairs = 0;
  double exponentAlone = std::numeric_limits<double>::quiet_NaN();
  double model = std::numeric_limits<double>::quiet_NaN();
};
HeldOutFigure heldOutDifference(const GainPairs& pairs, double exponent,
                                const GainModel* fittedOn[2]);

// The same figures without a gain model from the levels and cosines of the
// run's pair store (pair_store.h), in memory or spilled, each the same bits
// as from the gain model's columns.
SeamFigures heldPairDifferences(double exponent);

// Run step after the fit: the figures of the run's pairs (-gains or -qc).
void computeSeamFigures();
// Run step after the exponent search, for a QC page without -gains or -qc:
// the figures from the pairs the exponent search reads.
void computeHeldPairFigures();
const SeamFigures& seamFigures();
// The run's seam figures back to none.
void forgetSeamFigures();

#endif
