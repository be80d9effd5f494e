// One pass of the gain fit over the pairs: with the current model (a log
// offset per key, the incidence term) and robust weights of the residuals,
// the weighted sums the normal equations are built from, and a histogram of
// the absolute residuals for the next pass's scale. The sums are per key
// (line pair and classes) and for the incidence term; two halves of the
// pairs are summed apart and added in half order, so a pass gives the same
// sums on every run.
#ifndef VORDIX_GAIN_SUMS_H
#define VORDIX_GAIN_SUMS_H

#include <cstdint>
#include <vector>

#include "gain/incidence_term.h"
#include "gain/robust_weights.h"
#include "pairing/gain_pairs.h"

// What a pass adds up: the sums, the histogram of the residuals, or both.
// The pass that finds the first residual scale needs only the histogram;
// the least-squares pass and the last reweighted one only the sums.
enum class PassOutput : uint8_t { kAll, kSums, kResiduals };

// What a pass needs of the model so far.
struct PassModel {
  IncidenceForm form = IncidenceForm::kCosine;
  const CurveBasis* basis = nullptr;  // with the curve
  // The incidence term's unknowns: 1 (k) with cos^k, one per knot with the
  // curve (the first one stays 0).
  size_t incidenceColumns = 1;
  // Per key: whether its pairs enter the fit, and a1 - a2 + b1 - b2.
  std::vector<uint8_t> included;
  std::vector<double> offset;
  double k = 0;                 // cos^k
  std::vector<double> logKnot;  // the curve: log factor per knot
  RobustWeights weights = RobustWeights::kNone;
  double scale = 0;  // residual scale of the weights
  int colour = -1;   // 0 or 1: the pairs of that colour only
  PassOutput output = PassOutput::kAll;
};

// Sums and histogram of a pass: what its output leaves out stays 0; the pair
// counts are always there.
struct PassSums {
  // Per key: sum of w, of w y, and (incidenceColumns per key) of w u.
  std::vector<double> w, wy, wu;
  // The incidence term: sum of w u u^T and of w u y.
  std::vector<double> uu, uy;
  uint64_t pairs = 0;         // pairs in the pass
  uint64_t downWeighted = 0;  // pairs with a weight under 1/2
  ResidualHistogram residuals;
};

PassSums sumPass(const GainPairs& pairs, const PassModel& model);

#endif
