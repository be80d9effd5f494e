/*
 * Fits the gain model by alternating solves and passes. The caller's first sums give the
 * least-squares solution; each solve then writes the offsets and the incidence term into m, and
 * the next pass over the pairs measures its residuals against them. The scale for the robust
 * weights travels in m as well, so m must not be changed between a solve and the pass that
 * follows.
 */
#include "gain/reweighted_fit.h"

#include "gain/gain_sums.h"
#include "gain/normal_solve.h"
#include "pairing/pair_key.h"

namespace {

// Solves the normal equations of sums and sets m's offsets and incidence
// term from the solution.
void solve(const PassSums& sums, const KeyLines& keyLines, PassModel& m, const Columns& col,
           FitSolution& s) {
  NormalEquations eq = normalEquations(sums, keyLines, m, col);
  s.x = solveNormalEquations(eq, s.dropped);
  // The cosine form has a single incidence column. When the pairs leave it undetermined, k is
  // pinned and the system solved again, so the other unknowns are fitted with k = -1 and not with
  // 0.
  if (m.form == IncidenceForm::kCosine && s.dropped[static_cast<size_t>(col.incidence[0])]) {
    s.kFixed = true;
    const size_t kc = static_cast<size_t>(col.incidence[0]);
    eq.fix(kc, -1.0);
    s.x = solveNormalEquations(eq, s.dropped);
    // Set by hand because the loop at the end reads k back from x.
    s.x[kc] = -1.0;
  }
  const std::vector<double>& x = s.x;
  const KeySlots& slots = *m.slots;
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    if (!m.included[slot]) continue;
    const PairKey k = slots.key[slot];
    const auto [l1, l2] = keyLines[k.linePair()];
    const size_t c1 = k.class1(), c2 = k.class2();
    double o = 0;
    // Two equal lines would cancel to 0, so their column is not looked up; the classes below work
    // alike.
    if (l1 != l2) o += x[static_cast<size_t>(col.line[l1])] - x[static_cast<size_t>(col.line[l2])];
    if (c1 != c2) o += x[static_cast<size_t>(col.cls[c1])] - x[static_cast<size_t>(col.cls[c2])];
    m.offset[slot] = o;
  }
  for (size_t e = 0; e < m.incidenceColumns; ++e) {
    // A negative column marks a term that is no unknown, which stays 0.
    const double v = col.incidence[e] >= 0 ? x[static_cast<size_t>(col.incidence[e])] : 0.0;
    if (m.form == IncidenceForm::kCosine)
      m.k = v;
    else
      m.logKnot[e] = v;
  }
}

}  // namespace

FitSolution fitReweighted(const GainPairs& pairs, PassModel& m, PassSums sums,
                          const KeyLines& keyLines, const Columns& col, RobustWeights weights) {
  FitSolution s;
  solve(sums, keyLines, m, col, s);
  if (weights == RobustWeights::kNone) return s;
  m.output = PassOutput::kResiduals;
  // m.weights changes only after this pass. A scale of 0 makes forPassKind run without weights.
  m.scale = sumPass(pairs, m).residuals.scale();
  m.weights = weights;
  for (int it = 0; it < kRobustIterations; ++it) {
    // The last pass's residuals would only give a scale no pass uses.
    m.output = it + 1 < kRobustIterations ? PassOutput::kAll : PassOutput::kSums;
    sums = sumPass(pairs, m);
    solve(sums, keyLines, m, col, s);
    // This scale comes from residuals against the model before the solve just made.
    if (m.output == PassOutput::kAll) m.scale = sums.residuals.scale();
  }
  s.downWeightedShare =
      sums.pairs > 0 ? static_cast<double>(sums.downWeighted) / static_cast<double>(sums.pairs)
                     : 0.0;
  return s;
}
