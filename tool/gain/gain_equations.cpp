#include "gain/gain_equations.h"

#include "pairing/pair_key.h"

// The normal equations of one pass's sums.
void normalEquations(const PassSums& s, const std::vector<std::pair<uint32_t, uint32_t>>& keyLines,
                     const PassModel& m, const Columns& col, std::vector<double>& a,
                     std::vector<double>& b) {
  const size_t n = col.count, inc = m.incidenceColumns;
  a.assign(n * n, 0.0);
  b.assign(n, 0.0);
  for (size_t key = 0; key < m.included.size(); ++key) {
    if (!m.included[key] || s.w[key] == 0) continue;
    const PairKey pairKey{static_cast<uint32_t>(key)};
    const auto [l1, l2] = keyLines[pairKey.linePair()];
    const int c1 = static_cast<int>(pairKey.class1()), c2 = static_cast<int>(pairKey.class2());
    size_t at[4];
    double sign[4];
    int k = 0;
    if (l1 != l2) at[k] = static_cast<size_t>(col.line[l1]), sign[k++] = 1;
    if (l1 != l2) at[k] = static_cast<size_t>(col.line[l2]), sign[k++] = -1;
    if (c1 != c2) at[k] = static_cast<size_t>(col.cls[c1]), sign[k++] = 1;
    if (c1 != c2) at[k] = static_cast<size_t>(col.cls[c2]), sign[k++] = -1;
    const double* wu = &s.wu[key * (inc + 1)];
    for (int p = 0; p < k; ++p) {
      for (int q = 0; q < k; ++q) a[at[p] * n + at[q]] += s.w[key] * sign[p] * sign[q];
      for (size_t e = 0; e < inc; ++e) {
        if (col.incidence[e] < 0) continue;
        const size_t c = static_cast<size_t>(col.incidence[e]);
        a[at[p] * n + c] += sign[p] * wu[e];
        a[c * n + at[p]] += sign[p] * wu[e];
      }
      b[at[p]] += sign[p] * s.wy[key];
    }
  }
  for (size_t e = 0; e < inc; ++e) {
    if (col.incidence[e] < 0) continue;
    const size_t c = static_cast<size_t>(col.incidence[e]);
    for (size_t f = 0; f < inc; ++f) {
      if (col.incidence[f] >= 0)
        a[c * n + static_cast<size_t>(col.incidence[f])] += s.uu[e * inc + f];
    }
    b[c] += s.uy[e];
  }
}
