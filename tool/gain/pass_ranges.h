// The pair loops of one pass of the gain fit, one per form of the incidence
// term: the pairs from .. to - 1 into sums cleared for the model. Each sum
// receives its pairs' terms one by one in pair order. Sums that every pair
// of a run adds to stay in registers over the run: cos^k's u u and u y over
// the whole range, the curve's cell moments over a run of pairs in one knot
// segment per member; the per-key sums, whose key changes every few pairs
// (with the pairs' return classes), are added in memory.
#ifndef VORDIX_PASS_RANGES_H
#define VORDIX_PASS_RANGES_H

#include <cstdint>

#include "gain/pass_model.h"
#include "pairing/gain_pairs.h"

// Calls run.template operator()<kind, output>() with the pass's weights
// (none while the model has no residual scale yet) and output, and the
// weights' limit (constant times scale) and its inverse.
template <typename Run>
void forPassKind(const PassModel& m, Run&& run) {
  const bool robust = m.weights != RobustWeights::kNone && m.scale > 0;
  const double limit =
      (m.weights == RobustWeights::kTukey ? kTukeyConstant : kHuberConstant) * m.scale;
  const double inverse = robust ? 1.0 / limit : 0.0;
  auto withOutput = [&]<RobustWeights kind>() {
    switch (m.output) {
      case PassOutput::kSums:
        run.template operator()<kind, PassOutput::kSums>(limit, inverse);
        break;
      case PassOutput::kResiduals:
        run.template operator()<kind, PassOutput::kResiduals>(limit, inverse);
        break;
      default:
        run.template operator()<kind, PassOutput::kAll>(limit, inverse);
        break;
    }
  };
  if (!robust) {
    withOutput.template operator()<RobustWeights::kNone>();
  } else if (m.weights == RobustWeights::kTukey) {
    withOutput.template operator()<RobustWeights::kTukey>();
  } else {
    withOutput.template operator()<RobustWeights::kHuber>();
  }
}

void sumCurveRange(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to,
                   PassSums& s);
void sumCosineRange(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to,
                    PassSums& s);

#endif
