/*
 * Turns the per-key sums of a pass into the normal equations of the gain fit. The lines' block is
 * kept as a diagonal and a list of links, the classes and the incidence term share a small dense
 * block, and cross holds the entries between the two. normalEquations fills these, and fix can
 * then take a dense unknown out at a given value.
 */
#include "gain/gain_equations.h"

#include "pairing/pair_key.h"

// c has to be a dense column, at least lines. Its known share moves to the right-hand side: an
// entry of 2 with v = 1.5 lowers that b by 3. This has to happen before the entries are zeroed.
// The diagonal goes to 0 too, so the system no longer determines c.
void NormalEquations::fix(size_t c, double v) {
  const size_t d = c - lines;
  for (size_t i = 0; i < lines; ++i) {
    b[i] -= cross[i * dense + d] * v;
    cross[i * dense + d] = 0;
  }
  for (size_t e = 0; e < dense; ++e) b[lines + e] -= dd[e * dense + d] * v;
  for (size_t e = 0; e < dense; ++e) dd[e * dense + d] = dd[d * dense + e] = 0;
}

NormalEquations normalEquations(const PassSums& s,
                                const std::vector<std::pair<uint32_t, uint32_t>>& keyLines,
                                const PassModel& m, const Columns& col) {
  const size_t inc = m.incidenceColumns;
  NormalEquations eq;
  for (const int c : col.line) eq.lines += c >= 0;
  eq.dense = col.count - eq.lines;
  const size_t lines = eq.lines, dense = eq.dense;
  eq.diagonal.assign(lines, 0.0);
  eq.cross.assign(lines * dense, 0.0);
  eq.dd.assign(dense * dense, 0.0);
  eq.b.assign(col.count, 0.0);
  std::vector<double> linkW(keyLines.size(), 0.0);
  // Adds v at (i, j) of the matrix, where j is dense; with i a line, (j, i)
  // is the same entry.
  auto add = [&](size_t i, size_t j, double v) {
    if (i < lines) {
      eq.cross[i * dense + (j - lines)] += v;
    } else {
      eq.dd[(i - lines) * dense + (j - lines)] += v;
    }
  };
  const KeySlots& slots = *m.slots;
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    // An included key must have columns for its lines and classes where they differ; a -1 cast to
    // size_t would index far outside.
    if (!m.included[slot] || s.w[slot] == 0) continue;
    const PairKey pairKey = slots.key[slot];
    const auto [l1, l2] = keyLines[pairKey.linePair()];
    const int c1 = static_cast<int>(pairKey.class1()), c2 = static_cast<int>(pairKey.class2());
    // With 5 line columns, a key of line columns 0 and 1 and class columns 5 and 6 gives these
    // positions the signs +, -, +, -, so w is added at (0, 5) and -w at (0, 6).
    size_t at[4];
    double sign[4];
    int k = 0;
    if (l1 != l2) at[k] = static_cast<size_t>(col.line[l1]), sign[k++] = 1;
    if (l1 != l2) at[k] = static_cast<size_t>(col.line[l2]), sign[k++] = -1;
    if (c1 != c2) at[k] = static_cast<size_t>(col.cls[c1]), sign[k++] = 1;
    if (c1 != c2) at[k] = static_cast<size_t>(col.cls[c2]), sign[k++] = -1;
    const double w = s.w[slot];
    const double* wu = &s.wu[slot * (inc + 1)];
    for (int p = 0; p < k; ++p) {
      for (int q = 0; q < k; ++q) {
        const size_t i = at[p], j = at[q];
        if (i < lines && j < lines) {
          if (i == j) eq.diagonal[i] += w * sign[p] * sign[q];
          // The links: (l1, l2) once, from its entry above the diagonal.
          else if (p == 0 && q == 1) linkW[pairKey.linePair()] += w;
        } else if (j >= lines) {
          add(i, j, w * sign[p] * sign[q]);
        }
      }
      for (size_t e = 0; e < inc; ++e) {
        if (col.incidence[e] < 0) continue;
        const size_t c = static_cast<size_t>(col.incidence[e]);
        add(at[p], c, sign[p] * wu[e]);
        // cross holds a line's entry once, but dd is a full square, so a class needs the mirrored
        // entry too.
        if (at[p] >= lines) add(c, at[p], sign[p] * wu[e]);
      }
      eq.b[at[p]] += sign[p] * s.wy[slot];
    }
  }
  // These sums cover all pairs the pass counted, also those within one line and class, so the pass
  // must have used the same included keys.
  for (size_t e = 0; e < inc; ++e) {
    if (col.incidence[e] < 0) continue;
    const size_t c = static_cast<size_t>(col.incidence[e]) - lines;
    for (size_t f = 0; f < inc; ++f) {
      if (col.incidence[f] >= 0)
        eq.dd[c * dense + static_cast<size_t>(col.incidence[f]) - lines] += s.uu[e * inc + f];
    }
    eq.b[lines + c] += s.uy[e];
  }
  for (size_t lp = 1; lp < keyLines.size(); ++lp) {
    if (linkW[lp] == 0) continue;
    const auto [l1, l2] = keyLines[lp];
    eq.links.push_back({static_cast<uint32_t>(col.line[l1]), static_cast<uint32_t>(col.line[l2]),
                        linkW[lp]});
  }
  return eq;
}
