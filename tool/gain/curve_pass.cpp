#include <algorithm>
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

// The stored angles first .. end - 1 (the basis's left is the same knot for
// all of them and no other).
struct AngleSpan {
  uint32_t first, end;
};

// What every pair of a block of the range reads and adds to (the block's
// pairs are 0 .. its count - 1 here).
struct CurveRange {
  const GainTerm* terms;
  const PairAngles* angles;
  const uint32_t* left;
  // The stored angles of each knot segment.
  const AngleSpan* segments;
  const AngleEntry* entries;
  const double* offset;
  const KeySlots* slots;
  // Per key slot, side by side: the sums of w, w y and w u (columns + 1).
  double* keySums;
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
  // The stored angles of knot segments j1 and j2.
  const uint32_t first1 = x.segments[j1].first, span1 = x.segments[j1].end - first1;
  const uint32_t first2 = x.segments[j2].first, span2 = x.segments[j2].end - first2;
  const AngleEntry* const entries = x.entries;
  const double* const offset = x.offset;
  const KeySlots& slots = *x.slots;
  uint64_t* const bins = x.bins;
  const size_t stride = x.columns + 3;
  double* const keySums = x.keySums;
  double* const knot1 = keySums + 2 + j1;
  double* const knot2 = keySums + 2 + j2;
  const int colour = x.colour;
  const double limit = x.limit, inverse = x.inverse;
  CellMoments* const cell = &x.cells[j1 * x.columns + j2];
  double cw = cell->w, ct1 = cell->t1, ct2 = cell->t2, ct11 = cell->t11, ct22 = cell->t22,
         ct12 = cell->t12, cy = cell->y, cyt1 = cell->yt1, cyt2 = cell->yt2;
  uint64_t n = 0, below = 0;
  for (; p < to; ++p) {
    const GainTerm term = terms[p];
    const PairAngles angles = angleData[p];
    const uint32_t slot = slots.slot(term.key);
    if (!included[slot] || (colour >= 0 && angles.colour() != colour)) continue;
    const uint16_t a1 = angles.angle1(), a2 = angles.angle2();
    if (static_cast<uint32_t>(a1 - first1) >= span1 || static_cast<uint32_t>(a2 - first2) >= span2)
      break;
    const AngleEntry e1 = entries[a1], e2 = entries[a2];
    const double y = term.y;
    double r = y - offset[slot];
    r -= e1.logFactor - e2.logFactor;
    ++n;
    if constexpr (output != PassOutput::kSums) ++bins[ResidualHistogram::bin(r)];
    if constexpr (output == PassOutput::kResiduals) continue;
    const double w = robustWeight<kind>(r, limit, inverse);
    below += w < 0.5;
    const double wy = w * y;
    const size_t at = slot * stride;
    keySums[at] += w;
    keySums[at + 1] += wy;
    const double w1 = w * e1.weight, w2 = w * e2.weight;
    knot1[at] += w - w1;
    knot1[at + 1] += w1;
    knot2[at] -= w - w2;
    knot2[at + 1] -= w2;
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
    const uint32_t slot = x.slots->slot(x.terms[p].key);
    const PairAngles angles = x.angles[p];
    if (!included[slot] || (x.colour >= 0 && angles.colour() != x.colour)) {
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
  std::vector<AngleSpan> segments(columns, AngleSpan{kMaxStoredAngle + 1, 0});
  for (uint32_t a = 0; a <= kMaxStoredAngle; ++a) {
    AngleSpan& span = segments[m.basis->left[a]];
    span.first = std::min(span.first, a);
    span.end = a + 1;
  }
  // The per-slot sums start at 0 here as in s, which receives them after.
  const size_t keys = m.included.size(), stride = columns + 3;
  std::vector<double> keySums(keys * stride, 0.0);
  uint64_t counted = 0, down = 0;
  const uint8_t* included = m.included.data();
  forPassKind(m, [&]<RobustWeights kind, PassOutput output>(double limit, double inverse) {
    pairs.forEachBlock(from, to, [&](const GainPairBlock& block) {
      const CurveRange x{block.terms,     block.angles,   m.basis->left.data(),
                         segments.data(), entries.data(), m.offset.data(),
                         m.slots,         keySums.data(),  cells.data(),   s.residuals.bins.data(),
                         columns,         m.colour,       limit,
                         inverse};
      sumPairs<kind, output>(x, included, 0, block.count, counted, down);
    });
  });
  for (size_t key = 0; key < keys; ++key) {
    const double* sums = &keySums[key * stride];
    s.w[key] = sums[0];
    s.wy[key] = sums[1];
    std::copy(sums + 2, sums + stride, &s.wu[key * (columns + 1)]);
  }
  s.pairs = counted;
  s.downWeighted = down;
  s.residuals.count = counted;
  addCellProducts(cells, columns, s);
}
