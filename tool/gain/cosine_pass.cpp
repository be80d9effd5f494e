#include "gain/pass_ranges.h"

namespace {

// The pairs from .. to - 1 with weights of this kind. The incidence term's
// sums u u and u y, which every pair adds to, stay in registers.
template <RobustWeights kind, PassOutput output>
void sumPairs(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to, double limit,
              double inverse, PassSums& s) {
  // Locals, so that the stores into the sums make the compiler reload none
  // of them.
  const GainTerm* const terms = pairs.terms.data();
  const PairAngles* const angles = pairs.angles.data();
  const uint8_t* const included = m.included.data();
  const double* const offset = m.offset.data();
  double* const sumW = s.w.data();
  double* const sumWy = s.wy.data();
  double* const sumWu = s.wu.data();  // two columns a key: k and the spare
  uint64_t* const bins = s.residuals.bins.data();
  const int colour = m.colour;
  const double k = m.k;
  double uu = 0, uy = 0;
  uint64_t counted = 0, down = 0;
  for (uint64_t p = from; p < to; ++p) {
    const GainTerm term = terms[p];
    if (!included[term.key] || (colour >= 0 && angles[p].colour() != colour)) continue;
    const double y = term.y;
    const double u = -static_cast<double>(term.d);
    double r = y - offset[term.key];
    r -= k * u;
    ++counted;
    if constexpr (output != PassOutput::kSums) ++bins[ResidualHistogram::bin(r)];
    if constexpr (output == PassOutput::kResiduals) continue;
    const double w = robustWeight<kind>(r, limit, inverse);
    down += w < 0.5;
    sumW[term.key] += w;
    sumWy[term.key] += w * y;
    const double wu = w * u;
    sumWu[size_t{term.key} * 2] += wu;
    uu += wu * u;
    uy += wu * y;
  }
  s.uu[0] = uu;
  s.uy[0] = uy;
  s.pairs = counted;
  s.downWeighted = down;
  s.residuals.count = counted;
}

}  // namespace

void sumCosineRange(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to,
                    PassSums& s) {
  forPassKind(m, [&]<RobustWeights kind, PassOutput output>(double limit, double inverse) {
    sumPairs<kind, output>(pairs, m, from, to, limit, inverse, s);
  });
}
