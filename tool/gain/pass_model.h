// What one pass of the gain fit is given and gives back: the model so far
// (a log offset per key, the incidence term, the robust weights) and the
// weighted sums the normal equations are built from, with a histogram of
// the absolute residuals for the next pass's scale.
#ifndef VORDIX_PASS_MODEL_H
#define VORDIX_PASS_MODEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gain/incidence_term.h"
#include "gain/key_slots.h"
#include "gain/robust_weights.h"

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
  const KeySlots* slots = nullptr;  // the keys of the pairs
  // Per key slot: whether its pairs enter the fit, and a1 - a2 + b1 - b2.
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
  // Per key slot: sum of w, of w y, and (incidenceColumns + 1 per slot) of
  // w u.
  std::vector<double> w, wy, wu;
  // The incidence term: sum of w u u^T and of w u y.
  std::vector<double> uu, uy;
  uint64_t pairs = 0;         // pairs in the pass
  uint64_t downWeighted = 0;  // pairs with a weight under 1/2
  ResidualHistogram residuals;
};

#endif
