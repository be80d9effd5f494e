#include <vector>

#include "gain/cell_moments.h"
#include "gain/pass_ranges.h"

namespace {

// What the pass reads of a stored angle: the weight of the next knot and the
// curve's log factor there (the knot at or below it is the basis's left).
struct AngleEntry {
  double weight;
  double logFactor;
};

// What every pair of the range reads and adds to.
struct CurveRange {
  const GainTerm* terms;
  const PairAngles* angles;
  const uint32_t* left;
  const AngleEntry* entries;
  const double* offset;
  double* sumW;
  double* sumWy;
  double* sumWu;
  CellMoments* cells;
  uint64_t* bins;
  size_t columns;
  int colour;
  double limit, inverse;
};

// The pairs from p on whose members lie on knot segments j1 and j2, up to
// the first pair that does not (pairs left out between them are skipped):
// the cell's moments stay in registers meanwhile, and the per-key sums are
// added in memory. Returns that pair.
template <RobustWeights kind, PassOutput output>
uint64_t segmentRun(const CurveRange& x, const uint8_t* included, uint64_t p, uint64_t to,
                    uint32_t j1, uint32_t j2, uint64_t& counted, uint64_t& down) {
  // Locals, so that the stores into the sums make the compiler reload none
  // of them.
  const GainTerm* const terms = x.terms;
  const PairAngles* const angleData = x.angles;
  const uint32_t* const left = x.left;
  const AngleEntry* const entries = x.entries;
  const double* const offset = x.offset;
  double* const sumW = x.sumW;
  double* const sumWy = x.sumWy;
  double* const sumWu = x.sumWu;
  uint64_t* const bins = x.bins;
  const size_t stride = x.columns + 1;
  const int colour = x.colour;
  const double limit = x.limit, inverse = x.inverse;
  CellMoments* const cell = &x.cells[j1 * x.columns + j2];
  double cw = cell->w, ct1 = cell->t1, ct2 = cell->t2, ct11 = cell->t11, ct22 = cell->t22,
         ct12 = cell->t12, cy = cell->y, cyt1 = cell->yt1, cyt2 = cell->yt2;
  uint64_t n = 0, below = 0;
  for (; p < to; ++p) {
    const GainTerm term = terms[p];
    const PairAngles angles = angleData[p];
    if (!included[term.key] || (colour >= 0 && angles.colour() != colour)) continue;
    const uint16_t a1 = angles.angle1(), a2 = angles.angle2();
    if (left[a1] != j1 || left[a2] != j2) break;
    const AngleEntry e1 = entries[a1], e2 = entries[a2];
    const double y = term.y;
    double r = y - offset[term.key];
    r -= e1.logFactor - e2.logFactor;
    ++n;
    if constexpr (output != PassOutput::kSums) ++bins[ResidualHistogram::bin(r)];
    if constexpr (output == PassOutput::kResiduals) continue;
    const double w = robustWeight<kind>(r, limit, inverse);
    below += w < 0.5;
    const double wy = w * y;
    sumW[term.key] += w;
    sumWy[term.key] += wy;
    const double w1 = w * e1.weight, w2 = w * e2.weight;
    double* wu = sumWu + term.key * stride;
    wu[j1] += w - w1;
    wu[j1 + 1] += w1;
    wu[j2] -= w - w2;
    wu[j2 + 1] -= w2;
    cw += w;
    ct1 += w1;
    ct2 += w2;
    ct11 += w1 * e1.weight;
    ct22 += w2 * e2.weight;
    ct12 += w1 * e2.weight;
    cy += wy;
    cyt1 += wy * e1.weight;
    cyt2 += wy * e2.weight;
  }
  *cell = {cw, ct1, ct2, ct11, ct22, ct12, cy, cyt1, cyt2};
  counted += n;
  down += below;
  return p;
}

template <RobustWeights kind, PassOutput output>
void sumPairs(const CurveRange& x, const uint8_t* included, uint64_t from, uint64_t to,
              uint64_t& counted, uint64_t& down) {
  uint64_t p = from;
  while (p < to) {
    const uint32_t key = x.terms[p].key;
    const PairAngles angles = x.angles[p];
    if (!included[key] || (x.colour >= 0 && angles.colour() != x.colour)) {
      ++p;
      continue;
    }
    const uint32_t j1 = x.left[angles.angle1()], j2 = x.left[angles.angle2()];
    p = segmentRun<kind, output>(x, included, p, to, j1, j2, counted, down);
  }
}

}  // namespace

void sumCurveRange(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to,
                   PassSums& s) {
  const size_t columns = m.incidenceColumns;
  std::vector<AngleEntry> entries(kMaxStoredAngle + 1);
  for (size_t a = 0; a <= kMaxStoredAngle; ++a) {
    const uint32_t j = m.basis->left[a];
    const double t = m.basis->weight[a];
    const double next = j + 1 < m.logKnot.size() ? m.logKnot[j + 1] : 0.0;
    entries[a] = {t, (1.0 - t) * m.logKnot[j] + t * next};
  }
  std::vector<CellMoments> cells(columns * columns, CellMoments{});
  uint64_t counted = 0, down = 0;
  const uint8_t* included = m.included.data();
  forPassKind(m, [&]<RobustWeights kind, PassOutput output>(double limit, double inverse) {
    const CurveRange x{pairs.terms.data(),
                       pairs.angles.data(),
                       m.basis->left.data(),
                       entries.data(),
                       m.offset.data(),
                       s.w.data(),
                       s.wy.data(),
                       s.wu.data(),
                       cells.data(),
                       s.residuals.bins.data(),
                       columns,
                       m.colour,
                       limit,
                       inverse};
    sumPairs<kind, output>(x, included, from, to, counted, down);
  });
  s.pairs = counted;
  s.downWeighted = down;
  s.residuals.count = counted;
  addCellProducts(cells, columns, s);
}
