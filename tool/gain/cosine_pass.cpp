#include "gain/pass_ranges.h"

namespace {

// The sums every pair adds to, carried from one block of pairs to the next.
struct RangeTotals {
  double uu = 0, uy = 0;
  uint64_t counted = 0, down = 0;
};

// The pairs of a block with weights of this kind. The incidence term's sums
// u u and u y, which every pair adds to, stay in registers over the block.
template <RobustWeights kind, PassOutput output>
void sumPairs(const GainPairBlock& block, const PassModel& m, double limit, double inverse,
              PassSums& s, RangeTotals& totals) {
  // Locals, so that the stores into the sums make the compiler reload none
  // of them.
  const GainTerm* const terms = block.terms;
  const PairAngles* const angles = block.angles;
  const uint64_t count = block.count;
  const KeySlots& slots = *m.slots;
  const uint8_t* const included = m.included.data();
  const double* const offset = m.offset.data();
  double* const sumW = s.w.data();
  double* const sumWy = s.wy.data();
  double* const sumWu = s.wu.data();  // two columns a slot: k and the spare
  uint64_t* const bins = s.residuals.bins.data();
  const int colour = m.colour;
  const double k = m.k;
  double uu = totals.uu, uy = totals.uy;
  uint64_t counted = totals.counted, down = totals.down;
  for (uint64_t p = 0; p < count; ++p) {
    const GainTerm term = terms[p];
    const uint32_t slot = slots.slot(term.key);
    if (!included[slot] || (colour >= 0 && angles[p].colour() != colour)) continue;
    const double y = term.y;
    const double u = -static_cast<double>(term.d);
    double r = y - offset[slot];
    r -= k * u;
    ++counted;
    if constexpr (output != PassOutput::kSums) ++bins[ResidualHistogram::bin(r)];
    if constexpr (output == PassOutput::kResiduals) continue;
    const double w = robustWeight<kind>(r, limit, inverse);
    down += w < 0.5;
    sumW[slot] += w;
    sumWy[slot] += w * y;
    const double wu = w * u;
    sumWu[size_t{slot} * 2] += wu;
    uu += wu * u;
    uy += wu * y;
  }
  totals = {uu, uy, counted, down};
}

}  // namespace

void sumCosineRange(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to,
                    PassSums& s) {
  RangeTotals totals;
  forPassKind(m, [&]<RobustWeights kind, PassOutput output>(double limit, double inverse) {
    pairs.forEachBlock(from, to, [&](const GainPairBlock& block) {
      sumPairs<kind, output>(block, m, limit, inverse, s, totals);
    });
  });
  s.uu[0] = totals.uu;
  s.uy[0] = totals.uy;
  s.pairs = totals.counted;
  s.downWeighted = totals.down;
  s.residuals.count = totals.counted;
}
