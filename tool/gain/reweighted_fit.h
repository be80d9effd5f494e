// The iteratively reweighted least squares of the gain fit: least squares
// on the first pass's sums, then, with robust weights, the residual scale
// of that solution and kRobustIterations passes reweighted by the residuals
// of the one before. k stays at the cos(angle) factor (-1) when the angles
// do not determine it.
#ifndef VORDIX_REWEIGHTED_FIT_H
#define VORDIX_REWEIGHTED_FIT_H

#include <vector>

#include "gain/fit_lines.h"
#include "gain/gain_equations.h"
#include "gain/pass_model.h"
#include "gain/robust_weights.h"
#include "pairing/gain_pairs.h"

struct FitSolution {
  std::vector<double> x;         // by column
  std::vector<bool> dropped;     // the columns the pairs do not determine (0 in x)
  bool kFixed = false;           // cos^k: k held at -1
  double downWeightedShare = 0;  // the last pass's pairs with a weight under 1/2
};

// m enters as the first pass's model and leaves with the last solution's
// offsets and incidence term.
FitSolution fitReweighted(const GainPairs& pairs, PassModel& m, PassSums sums,
                          const KeyLines& keyLines, const Columns& col, RobustWeights weights);

#endif
