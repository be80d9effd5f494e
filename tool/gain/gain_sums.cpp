#include "gain/gain_sums.h"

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

// The pairs from .. to - 1 into s. Each pair's incidence row u has up to
// four entries (two knots for each member's angle) with the curve, one (-d)
// with cos^k.
template <IncidenceForm form>
void sumRange(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to,
              PassSums& s) {
  const size_t columns = m.incidenceColumns;
  const size_t stride = columns + 1;
  std::vector<double> logAt;
  if constexpr (form == IncidenceForm::kCurve) {
    // The curve's log factor at every stored angle.
    logAt.resize(kMaxStoredAngle + 1);
    for (size_t a = 0; a <= kMaxStoredAngle; ++a) {
      const uint32_t j = m.basis->left[a];
      const double t = m.basis->weight[a];
      const double next = j + 1 < m.logKnot.size() ? m.logKnot[j + 1] : 0.0;
      logAt[a] = (1.0 - t) * m.logKnot[j] + t * next;
    }
  }
  for (uint64_t p = from; p < to; ++p) {
    const GainTerm term = pairs.terms[p];
    if (!m.included[term.key]) continue;
    const PairAngles angles = pairs.angles[p];
    if (m.colour >= 0 && angles.colour() != m.colour) continue;
    size_t at[4];
    double u[4];
    int entries = 0;
    double incidence;
    if constexpr (form == IncidenceForm::kCurve) {
      const uint16_t a1 = angles.angle1(), a2 = angles.angle2();
      const uint32_t j1 = m.basis->left[a1], j2 = m.basis->left[a2];
      const double t1 = m.basis->weight[a1], t2 = m.basis->weight[a2];
      at[0] = j1, u[0] = 1.0 - t1;
      at[1] = j1 + 1, u[1] = t1;
      at[2] = j2, u[2] = -(1.0 - t2);
      at[3] = j2 + 1, u[3] = -t2;
      entries = 4;
      incidence = logAt[a1] - logAt[a2];
    } else {
      at[0] = 0, u[0] = -static_cast<double>(term.d);
      entries = 1;
      incidence = m.k * u[0];
    }
    const double y = term.y;
    const double r = y - (m.offset[term.key] + incidence);
    const double w = robustWeight(m.weights, r, m.scale);
    ++s.pairs;
    s.downWeighted += w < 0.5;
    s.residuals.add(r);
    s.w[term.key] += w;
    s.wy[term.key] += w * y;
    double* wu = &s.wu[term.key * stride];
    for (int e = 0; e < entries; ++e) {
      const double wue = w * u[e];
      wu[at[e]] += wue;
      if (at[e] >= columns) continue;
      s.uy[at[e]] += wue * y;
      for (int f = 0; f < entries; ++f) {
        if (at[f] < columns) s.uu[at[e] * columns + at[f]] += wue * u[f];
      }
    }
  }
  s.residuals.count = s.pairs;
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
  for (size_t b = 0; b < to.residuals.bins.size(); ++b) to.residuals.bins[b] += from.residuals.bins[b];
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
