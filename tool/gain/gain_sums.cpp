#include "gain/gain_sums.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"

namespace {

void clearSums(PassSums& s, size_t keys, size_t columns) {
  s.w.assign(keys, 0.0);
  s.wy.assign(keys, 0.0);
  // One spare column: the curve's members beyond the last knot add there.
  s.wu.assign(keys * (columns + 1), 0.0);
  s.uu.assign(columns * columns, 0.0);
  s.uy.assign(columns, 0.0);
  s.residuals.bins.assign(ResidualHistogram::kBins, 0);
}

// What the curve's pass reads of a stored angle: the knot at or below it,
// the weight of the next knot and the curve's log factor there.
struct AngleEntry {
  double weight;
  double logFactor;
  uint32_t knot;
};

// The moments of the pairs whose members lie on knot segments j1 and j2,
// from which their products u u^T and u y follow after the pass.
struct CellMoments {
  double w, t1, t2, t11, t22, t12, y, yt1, yt2;
};

// The pairs from .. to - 1 into s. Each pair's incidence row u has four
// entries (two knots for each member's angle) with the curve, one (-d) with
// cos^k.
template <IncidenceForm form>
void sumRange(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to, PassSums& s) {
  const size_t columns = m.incidenceColumns;
  const size_t stride = columns + 1;
  std::vector<AngleEntry> table;
  std::vector<CellMoments> cells;
  if constexpr (form == IncidenceForm::kCurve) {
    table.resize(kMaxStoredAngle + 1);
    for (size_t a = 0; a <= kMaxStoredAngle; ++a) {
      const uint32_t j = m.basis->left[a];
      const double t = m.basis->weight[a];
      const double next = j + 1 < m.logKnot.size() ? m.logKnot[j + 1] : 0.0;
      table[a] = {t, (1.0 - t) * m.logKnot[j] + t * next, j};
    }
    cells.assign(columns * columns, CellMoments{});
  }
  const bool robust = m.weights != RobustWeights::kNone && m.scale > 0;
  const double limit =
      (m.weights == RobustWeights::kTukey ? kTukeyConstant : kHuberConstant) * m.scale;
  const double inverse = robust ? 1.0 / limit : 0.0;
  uint64_t counted = 0, down = 0;
  // Plain pointers, so that the stores into the sums make the compiler
  // reload none of them.
  const GainTerm* const terms = pairs.terms.data();
  const PairAngles* const angleData = pairs.angles.data();
  const uint8_t* const included = m.included.data();
  const double* const offset = m.offset.data();
  const AngleEntry* const entries = table.data();
  CellMoments* const cellData = cells.data();
  double* const sumW = s.w.data();
  double* const sumWy = s.wy.data();
  double* const sumWu = s.wu.data();
  uint64_t* const bins = s.residuals.bins.data();
  const int colour = m.colour;
  const double k = m.k;
  const RobustWeights kind = m.weights;
  double uu = 0, uy = 0;
  for (uint64_t p = from; p < to; ++p) {
    const GainTerm term = terms[p];
    if (!included[term.key]) continue;
    const PairAngles angles = angleData[p];
    if (colour >= 0 && angles.colour() != colour) continue;
    const double y = term.y;
    double r = y - offset[term.key];
    AngleEntry e1{}, e2{};
    double u = 0;
    if constexpr (form == IncidenceForm::kCurve) {
      e1 = entries[angles.angle1()];
      e2 = entries[angles.angle2()];
      r -= e1.logFactor - e2.logFactor;
    } else {
      u = -static_cast<double>(term.d);
      r -= k * u;
    }
    double w = 1.0;
    if (robust) {
      if (kind == RobustWeights::kTukey) {
        const double q = r * inverse;
        const double v = std::max(1.0 - q * q, 0.0);
        w = v * v;
      } else {
        w = std::min(1.0, limit / std::fabs(r));
      }
    }
    ++counted;
    down += w < 0.5;
    ++bins[binOf(r, ResidualHistogram::kBinsPerUnit, ResidualHistogram::kBins)];
    const double wy = w * y;
    sumW[term.key] += w;
    sumWy[term.key] += wy;
    double* wu = &sumWu[term.key * stride];
    if constexpr (form == IncidenceForm::kCurve) {
      const double w1 = w * e1.weight, w2 = w * e2.weight;
      wu[e1.knot] += w - w1;
      wu[e1.knot + 1] += w1;
      wu[e2.knot] -= w - w2;
      wu[e2.knot + 1] -= w2;
      CellMoments& c = cellData[e1.knot * columns + e2.knot];
      c.w += w;
      c.t1 += w1;
      c.t2 += w2;
      c.t11 += w1 * e1.weight;
      c.t22 += w2 * e2.weight;
      c.t12 += w1 * e2.weight;
      c.y += wy;
      c.yt1 += wy * e1.weight;
      c.yt2 += wy * e2.weight;
    } else {
      const double wuValue = w * u;
      wu[0] += wuValue;
      uu += wuValue * u;
      uy += wuValue * y;
    }
  }
  if constexpr (form == IncidenceForm::kCosine) {
    s.uu[0] = uu;
    s.uy[0] = uy;
  }
  s.pairs = counted;
  s.downWeighted = down;
  s.residuals.count = counted;
  if constexpr (form == IncidenceForm::kCurve) {
    // Each cell's u u^T and u y from its moments: u has (1 - t1), t1 at
    // knots j1, j1 + 1 and -(1 - t2), -t2 at j2, j2 + 1.
    for (size_t j1 = 0; j1 < columns; ++j1) {
      for (size_t j2 = 0; j2 < columns; ++j2) {
        const CellMoments& c = cells[j1 * columns + j2];
        if (c.w == 0) continue;
        const size_t at[4] = {j1, j1 + 1, j2, j2 + 1};
        const double a = c.w - 2 * c.t1 + c.t11, ab = c.t1 - c.t11, b = c.t11;
        const double cc = c.w - 2 * c.t2 + c.t22, cd = c.t2 - c.t22, d = c.t22;
        const double ac = -(c.w - c.t1 - c.t2 + c.t12), ad = -(c.t2 - c.t12);
        const double bc = -(c.t1 - c.t12), bd = -c.t12;
        const double products[4][4] = {
            {a, ab, ac, ad}, {ab, b, bc, bd}, {ac, bc, cc, cd}, {ad, bd, cd, d}};
        const double uy[4] = {c.y - c.yt1, c.yt1, -(c.y - c.yt2), -c.yt2};
        for (int e = 0; e < 4; ++e) {
          if (at[e] >= columns) continue;
          s.uy[at[e]] += uy[e];
          for (int f = 0; f < 4; ++f) {
            if (at[f] < columns) s.uu[at[e] * columns + at[f]] += products[e][f];
          }
        }
      }
    }
  }
}

void addInto(PassSums& to, const PassSums& from) {
  auto add = [](std::vector<double>& a, const std::vector<double>& b) {
    for (size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  };
  add(to.w, from.w);
  add(to.wy, from.wy);
  add(to.wu, from.wu);
  add(to.uu, from.uu);
  add(to.uy, from.uy);
  to.pairs += from.pairs;
  to.downWeighted += from.downWeighted;
  for (size_t b = 0; b < to.residuals.bins.size(); ++b)
    to.residuals.bins[b] += from.residuals.bins[b];
  to.residuals.count += from.residuals.count;
}

}  // namespace

PassSums sumPass(const GainPairs& pairs, const PassModel& model) {
  const size_t keys = model.included.size();
  PassSums halves[2];
  inTwoHalves(pairs.size(), [&](int half, size_t from, size_t to) {
    PassSums& s = halves[half];
    clearSums(s, keys, model.incidenceColumns);
    if (model.form == IncidenceForm::kCurve) {
      sumRange<IncidenceForm::kCurve>(pairs, model, from, to, s);
    } else {
      sumRange<IncidenceForm::kCosine>(pairs, model, from, to, s);
    }
  });
  addInto(halves[0], halves[1]);
  return std::move(halves[0]);
}
